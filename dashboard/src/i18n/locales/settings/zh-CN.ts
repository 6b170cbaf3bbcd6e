export default {
  settings: {
    title: "设置",
    saveFailed: "无法保存此更改（{{error}}）。已恢复之前的设置。",
    saveReasons: {
      diskFull: "磁盘已满",
      locked: "另一个程序正在占用数据文件",
      readOnly: "无法写入数据文件夹",
      damaged: "数据文件已损坏",
      startup: "无法更改登录时启动项",
      other: "程序未能保存",
    },
    profile: {
      title: "个人资料",
      name: "显示名称",
      ageGroup: "年龄段",
      role: "工作",
      save: "保存资料",
      saved: "已保存",
      chooseRole: "请选择你的工作后再保存。",
      failed: "无法保存资料（{{error}}）。",
    },
    language: {
      title: "语言",
    },
    appearance: {
      title: "外观",
      light: "浅色",
      dark: "深色",
      system: "跟随系统",
    },
    modules: {
      title: "提醒",
    },
    moduleHints: {
      sitting: "久坐后提醒你起身活动",
      eye: "望向远处片刻，让眼睛休息",
      water: "全天少量多次喝水",
      stress: "长时间高强度工作后的呼吸放松",
      morning: "开启新一天的简短提示",
    },
    notifications: {
      title: "通知",
      popups: "显示提醒弹窗",
      popupsHint: "屏幕角落的小卡片",
      sound: "声音",
      soundHint: "卡片出现时播放轻柔的声音",
      test: "测试通知",
      testSent: "测试通知已发送。",
      testReasons: {
        notificationsOff: "无法显示：弹出提醒已关闭。",
        fullscreen: "有窗口处于全屏时无法显示。",
        busy: "无法显示：屏幕上已有另一条提醒。",
        other: "暂时无法显示。请稍后重试。",
      },
    },
    system: {
      title: "系统",
      startupHint: "登录时在后台安静启动",
    },
  },
};
