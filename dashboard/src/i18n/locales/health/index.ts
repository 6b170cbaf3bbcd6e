import type { Language } from "../../../model";
import enUS from "./en-US";
import esES from "./es-ES";
import jaJP from "./ja-JP";
import koKR from "./ko-KR";
import viVN from "./vi-VN";
import zhCN from "./zh-CN";

// The health texts of every language, merged into each language's table.
export default { "vi-VN": viVN, "en-US": enUS, "es-ES": esES, "zh-CN": zhCN, "ja-JP": jaJP, "ko-KR": koKR } satisfies Record<Language, unknown>;
