export default {
  settings: {
    title: "Settings",
    saveFailed: "Couldn't save this change ({{error}}). The previous setting is back.",
    saveReasons: {
      diskFull: "the disk is full",
      locked: "another program is holding the data file",
      readOnly: "the data folder can't be written to",
      damaged: "the data file is damaged",
      startup: "the start-at-login entry couldn't be changed",
      other: "the program couldn't store it",
    },
    profile: {
      title: "Profile",
      name: "Display name",
      ageGroup: "Age group",
      role: "Work",
      save: "Save profile",
      saved: "Saved",
      chooseRole: "Choose your work to save.",
      failed: "Couldn't save the profile ({{error}}).",
    },
    language: {
      title: "Language",
    },
    appearance: {
      title: "Appearance",
      light: "Light",
      dark: "Dark",
      system: "Same as system",
    },
    modules: {
      title: "Reminders",
    },
    moduleHints: {
      sitting: "A nudge to stand up and move after long sitting",
      eye: "Look far away for a moment to rest your eyes",
      water: "Small glasses of water through the day",
      stress: "A breathing pause after long, intense work",
      morning: "A short prompt to get the day started",
    },
    notifications: {
      title: "Notifications",
      popups: "Show reminder popups",
      popupsHint: "Cards in the corner of the screen",
      sound: "Sound",
      soundHint: "A soft sound when a card appears",
      test: "Test notification",
      testSent: "Test notification sent.",
      testReasons: {
        notificationsOff: "Couldn't show it: pop-up reminders are turned off.",
        fullscreen: "Couldn't show it while a window is full screen.",
        busy: "Couldn't show it: another reminder is on screen.",
        other: "Couldn't show it just now. Try again in a moment.",
      },
    },
    system: {
      title: "System",
      startupHint: "Opens quietly in the background when you log in",
    },
  },
};
