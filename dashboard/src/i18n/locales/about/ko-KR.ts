export default {
  about: {
    version: "버전",
    publisher: "배포사",
    platform: "플랫폼",
    storyTitle: "우리의 이야기",
    story: {
      first: "{{productName}}은 소박한 바람에서 시작했어요. 컴퓨터 앞에서 보낸 긴 하루를 뻐근한 목과 피로한 눈 없이, 책상 위 물 한 잔도 다 비운 채 마무리하는 것이요.",
      second: "{{productName}}은 시계에 맞춰 알리지 않아요. 일하는 방식을 보고 때를 골라, 회의와 깊은 집중이 끝나기를 기다리고 실제로 하는 휴식을 배워 가요.",
      third: "배운 모든 것은 이 컴퓨터에만 남아요. {{productName}}이 매일 하루 일을 마칠 때 조금 더 가뿐하게 해 드리길 바라요.",
    },
    contactTitle: "문의",
    support: "지원",
    website: "웹사이트",
  },
};
