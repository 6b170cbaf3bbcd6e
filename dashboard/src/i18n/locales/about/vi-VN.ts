export default {
  about: {
    version: "Phiên bản",
    publisher: "Nhà phát hành",
    platform: "Nền tảng",
    storyTitle: "Câu chuyện của chúng tôi",
    story: {
      first: "{{productName}} bắt đầu từ một mong muốn giản dị: kết thúc một ngày dài bên máy tính mà không mỏi cổ, không mỏi mắt và không còn nguyên ly nước trên bàn.",
      second: "Thay vì nhắc theo đồng hồ, {{productName}} quan sát cách bạn làm việc để chọn đúng thời điểm — chờ bạn họp xong, không cắt ngang lúc bạn tập trung, và học xem bạn thật sự nghỉ theo cách nào.",
      third: "Mọi điều ứng dụng học được đều nằm trên máy tính này. Mong {{productName}} giúp bạn thấy khỏe hơn một chút sau mỗi ngày làm việc.",
    },
    contactTitle: "Liên hệ",
    support: "Hỗ trợ",
    website: "Trang web",
  },
};
