export default {
  about: {
    version: "Version",
    publisher: "Publisher",
    platform: "Platform",
    storyTitle: "Our story",
    story: {
      first: "{{productName}} began with a simple wish: to end a long day at the computer without a stiff neck, tired eyes and a full glass of water still on the desk.",
      second: "Instead of reminding you by the clock, {{productName}} watches how you work and picks its moment — it waits out your meetings and your deep focus, and learns which breaks you actually take.",
      third: "Everything it learns stays on this computer. We hope {{productName}} helps you feel a little better at the end of every working day.",
    },
    contactTitle: "Contact",
    support: "Support",
    website: "Website",
  },
};
