export default {
  about: {
    version: "版本",
    publisher: "发行方",
    platform: "平台",
    storyTitle: "我们的故事",
    story: {
      first: "{{productName}} 源于一个简单的愿望：在电脑前度过漫长的一天后，脖子不再僵硬，眼睛不再疲劳，桌上的那杯水也不再原封未动。",
      second: "{{productName}} 不按时钟提醒，而是观察你的工作方式来选择时机——等你开完会、不打断你的深度专注，并了解哪些休息你真的会去做。",
      third: "它学到的一切都只保存在这台电脑上。希望 {{productName}} 让你在每个工作日结束时都感觉更好一点。",
    },
    contactTitle: "联系我们",
    support: "支持",
    website: "网站",
  },
};
