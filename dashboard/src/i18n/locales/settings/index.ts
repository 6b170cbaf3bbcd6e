import type { TextTables } from "../../merge";
import enUS from "./en-US";
import esES from "./es-ES";
import jaJP from "./ja-JP";
import koKR from "./ko-KR";
import viVN from "./vi-VN";
import zhCN from "./zh-CN";

export default { "vi-VN": viVN, "en-US": enUS, "ja-JP": jaJP, "ko-KR": koKR, "zh-CN": zhCN, "es-ES": esES } satisfies TextTables;
