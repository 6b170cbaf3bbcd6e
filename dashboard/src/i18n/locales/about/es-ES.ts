export default {
  about: {
    version: "Versión",
    publisher: "Editor",
    platform: "Plataforma",
    storyTitle: "Nuestra historia",
    story: {
      first: "{{productName}} nació de un deseo sencillo: terminar un día largo frente al ordenador sin el cuello rígido, sin los ojos cansados y sin el vaso de agua todavía lleno en la mesa.",
      second: "En lugar de avisarte según el reloj, {{productName}} observa cómo trabajas y elige el momento: espera a que acaben tus reuniones y tu concentración profunda, y aprende qué pausas haces de verdad.",
      third: "Todo lo que aprende se queda en este ordenador. Esperamos que {{productName}} te ayude a sentirte un poco mejor al final de cada jornada.",
    },
    contactTitle: "Contacto",
    support: "Soporte",
    website: "Sitio web",
  },
};
