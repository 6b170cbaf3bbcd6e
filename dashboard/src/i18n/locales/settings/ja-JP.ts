export default {
  settings: {
    title: "設定",
    saveFailed: "この変更を保存できませんでした（{{error}}）。以前の設定に戻しました。",
    saveReasons: {
      diskFull: "ディスクがいっぱいです",
      locked: "別のプログラムがデータファイルを使用中です",
      readOnly: "データフォルダーに書き込めません",
      damaged: "データファイルが壊れています",
      startup: "ログイン時の起動設定を変更できませんでした",
      other: "プログラムが保存できませんでした",
    },
    profile: {
      title: "プロフィール",
      name: "表示名",
      ageGroup: "年齢層",
      role: "お仕事",
      save: "プロフィールを保存",
      saved: "保存しました",
      chooseRole: "保存するにはお仕事を選んでください。",
      failed: "プロフィールを保存できませんでした（{{error}}）。",
    },
    language: {
      title: "言語",
    },
    appearance: {
      title: "外観",
      light: "ライト",
      dark: "ダーク",
      system: "システムに合わせる",
    },
    modules: {
      title: "リマインダー",
    },
    moduleHints: {
      sitting: "長く座った後に立ち上がって動くよう声かけ",
      eye: "少し遠くを見て目を休める",
      water: "一日を通して少しずつ水分補給",
      stress: "長く集中した後のひと呼吸",
      morning: "一日を始めるための短い声かけ",
    },
    notifications: {
      title: "通知",
      popups: "リマインダーのポップアップを表示",
      popupsHint: "画面の隅に表示されるカード",
      sound: "サウンド",
      soundHint: "カードが表示されるときにやさしい音",
      test: "テスト通知",
      testSent: "テスト通知を送信しました。",
      testReasons: {
        notificationsOff: "表示できませんでした：ポップアップ通知がオフになっています。",
        fullscreen: "全画面表示のウィンドウがある間は表示できません。",
        busy: "表示できませんでした：別の通知が表示されています。",
        other: "今は表示できませんでした。しばらくしてからもう一度お試しください。",
      },
    },
    system: {
      title: "システム",
      startupHint: "ログイン時にバックグラウンドで静かに起動",
    },
  },
};
