// Contact details chosen when the dashboard is built (environment variables
// VITE_LUMIVANE_SUPPORT_EMAIL and VITE_LUMIVANE_WEBSITE), with the product's
// own as defaults.

export const SUPPORT_EMAIL: string = import.meta.env.VITE_LUMIVANE_SUPPORT_EMAIL || "support@lumivane.app";
export const WEBSITE_URL: string = import.meta.env.VITE_LUMIVANE_WEBSITE || "https://lumivane.app";
