export default {
  about: {
    version: "バージョン",
    publisher: "発行元",
    platform: "プラットフォーム",
    storyTitle: "私たちの思い",
    story: {
      first: "{{productName}} は、ささやかな願いから生まれました。パソコンに向かう長い一日を、首のこりも目の疲れもなく、机の上の水も飲みきって終えられるように。",
      second: "{{productName}} は時計どおりにお知らせするのではなく、あなたの働き方を見てタイミングを選びます。会議や深い集中が終わるのを待ち、実際にとれる休憩を学んでいきます。",
      third: "学んだことはすべてこのパソコンの中に保存されます。{{productName}} が、毎日の仕事終わりを少しでも心地よくできますように。",
    },
    contactTitle: "お問い合わせ",
    support: "サポート",
    website: "ウェブサイト",
  },
};
