/** The product's web page, shown on Home and opened outside the window; set VITE_PRODUCT_URL to change it. */
export const PRODUCT_URL: string = import.meta.env.VITE_PRODUCT_URL || "https://tavrolin.app";
