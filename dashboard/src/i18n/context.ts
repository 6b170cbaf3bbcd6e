import { createContext } from "preact";
import { useContext } from "preact/hooks";
import { FALLBACK_LANGUAGE, translator, type Translate } from "./index";

export const TextsContext = createContext<Translate>(translator(FALLBACK_LANGUAGE));

export function useT(): Translate {
  return useContext(TextsContext);
}
