export default {
  settings: {
    title: "Ajustes",
    saveFailed: "No se pudo guardar este cambio ({{error}}). Se ha restaurado el ajuste anterior.",
    saveReasons: {
      diskFull: "el disco está lleno",
      locked: "otro programa está usando el archivo de datos",
      readOnly: "no se puede escribir en la carpeta de datos",
      damaged: "el archivo de datos está dañado",
      startup: "no se pudo cambiar el inicio al abrir sesión",
      other: "el programa no pudo guardarlo",
    },
    profile: {
      title: "Perfil",
      name: "Nombre visible",
      ageGroup: "Edad",
      role: "Trabajo",
      save: "Guardar perfil",
      saved: "Guardado",
      chooseRole: "Elige tu trabajo para guardar.",
      failed: "No se pudo guardar el perfil ({{error}}).",
    },
    language: {
      title: "Idioma",
    },
    appearance: {
      title: "Apariencia",
      light: "Claro",
      dark: "Oscuro",
      system: "Como el sistema",
    },
    modules: {
      title: "Recordatorios",
    },
    moduleHints: {
      sitting: "Un aviso para levantarte tras mucho tiempo sentado",
      eye: "Mira a lo lejos un momento para descansar la vista",
      water: "Vasos pequeños de agua a lo largo del día",
      stress: "Una pausa para respirar tras trabajo largo e intenso",
      morning: "Un breve aviso para arrancar el día",
    },
    notifications: {
      title: "Notificaciones",
      popups: "Mostrar avisos emergentes",
      popupsHint: "Tarjetas en la esquina de la pantalla",
      sound: "Sonido",
      soundHint: "Un sonido suave al aparecer una tarjeta",
      test: "Probar notificación",
      testSent: "Notificación de prueba enviada.",
      testReasons: {
        notificationsOff: "No se pudo mostrar: los avisos emergentes están desactivados.",
        fullscreen: "No se puede mostrar mientras una ventana está a pantalla completa.",
        busy: "No se pudo mostrar: ya hay otro aviso en pantalla.",
        other: "No se pudo mostrar ahora. Vuelve a intentarlo en un momento.",
      },
    },
    system: {
      title: "Sistema",
      startupHint: "Se abre discretamente en segundo plano al iniciar sesión",
    },
  },
};
