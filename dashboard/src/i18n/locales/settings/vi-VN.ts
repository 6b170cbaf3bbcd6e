export default {
  settings: {
    title: "Cài đặt",
    saveFailed: "Không thể lưu thay đổi này ({{error}}). Cài đặt trước đó đã được khôi phục.",
    saveReasons: {
      diskFull: "ổ đĩa đã đầy",
      locked: "một chương trình khác đang giữ tệp dữ liệu",
      readOnly: "không thể ghi vào thư mục dữ liệu",
      damaged: "tệp dữ liệu bị hỏng",
      startup: "không thay đổi được mục khởi động cùng hệ thống",
      other: "chương trình không lưu được",
    },
    profile: {
      title: "Hồ sơ",
      name: "Tên hiển thị",
      ageGroup: "Nhóm tuổi",
      role: "Công việc",
      save: "Lưu hồ sơ",
      saved: "Đã lưu",
      chooseRole: "Hãy chọn công việc để lưu.",
      failed: "Không thể lưu hồ sơ ({{error}}).",
    },
    language: {
      title: "Ngôn ngữ",
    },
    appearance: {
      title: "Giao diện",
      light: "Sáng",
      dark: "Tối",
      system: "Theo hệ thống",
    },
    modules: {
      title: "Nhắc nhở",
    },
    moduleHints: {
      sitting: "Nhắc đứng dậy vận động sau khi ngồi lâu",
      eye: "Nhìn ra xa một lúc để mắt được nghỉ",
      water: "Từng ly nước nhỏ trong suốt ngày",
      stress: "Một nhịp thở sau thời gian làm việc căng thẳng",
      morning: "Lời nhắc ngắn để bắt đầu ngày mới",
    },
    notifications: {
      title: "Thông báo",
      popups: "Hiện thẻ nhắc nhở",
      popupsHint: "Thẻ nhỏ ở góc màn hình",
      sound: "Âm thanh",
      soundHint: "Một âm thanh nhẹ khi thẻ xuất hiện",
      test: "Thử thông báo",
      testSent: "Đã gửi thông báo thử.",
      testReasons: {
        notificationsOff: "Không hiển thị được: thông báo bật lên đang tắt.",
        fullscreen: "Không hiển thị được khi có cửa sổ đang toàn màn hình.",
        busy: "Không hiển thị được: đang có một nhắc nhở khác trên màn hình.",
        other: "Chưa hiển thị được lúc này. Hãy thử lại sau giây lát.",
      },
    },
    system: {
      title: "Hệ thống",
      startupHint: "Chạy lặng lẽ trong nền khi bạn đăng nhập",
    },
  },
};
