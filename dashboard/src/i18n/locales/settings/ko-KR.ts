export default {
  settings: {
    title: "설정",
    saveFailed: "이 변경 사항을 저장하지 못했어요({{error}}). 이전 설정으로 되돌렸어요.",
    saveReasons: {
      diskFull: "디스크가 가득 찼어요",
      locked: "다른 프로그램이 데이터 파일을 사용 중이에요",
      readOnly: "데이터 폴더에 쓸 수 없어요",
      damaged: "데이터 파일이 손상되었어요",
      startup: "로그인 시 시작 항목을 바꾸지 못했어요",
      other: "프로그램이 저장하지 못했어요",
    },
    profile: {
      title: "프로필",
      name: "표시 이름",
      ageGroup: "연령대",
      role: "하는 일",
      save: "프로필 저장",
      saved: "저장됨",
      chooseRole: "저장하려면 하는 일을 골라 주세요.",
      failed: "프로필을 저장하지 못했어요({{error}}).",
    },
    language: {
      title: "언어",
    },
    appearance: {
      title: "화면 모드",
      light: "라이트",
      dark: "다크",
      system: "시스템 설정 따르기",
    },
    modules: {
      title: "알림",
    },
    moduleHints: {
      sitting: "오래 앉아 있으면 일어나 움직이도록 알려요",
      eye: "잠시 먼 곳을 보며 눈을 쉬게 해요",
      water: "하루 동안 조금씩 물 마시기",
      stress: "오래 집중한 뒤 한 번 숨 고르기",
      morning: "하루를 시작하는 짧은 안내",
    },
    notifications: {
      title: "알림 표시",
      popups: "알림 팝업 표시",
      popupsHint: "화면 모서리에 뜨는 카드",
      sound: "소리",
      soundHint: "카드가 나타날 때 부드러운 소리",
      test: "테스트 알림",
      testSent: "테스트 알림을 보냈어요.",
      testReasons: {
        notificationsOff: "표시할 수 없습니다: 팝업 알림이 꺼져 있습니다.",
        fullscreen: "창이 전체 화면인 동안에는 표시할 수 없습니다.",
        busy: "표시할 수 없습니다: 다른 알림이 화면에 있습니다.",
        other: "지금은 표시할 수 없습니다. 잠시 후 다시 시도하세요.",
      },
    },
    system: {
      title: "시스템",
      startupHint: "로그인할 때 백그라운드에서 조용히 실행돼요",
    },
  },
};
