import { afterEach, describe, expect, it, vi } from "vitest";
import { LANGUAGES } from "../model";
import { TEXTS, displayName, formatDuration, normalizeLanguage, translator } from "./index";

describe("normalizeLanguage", () => {
  it.each([
    ["vi", "vi-VN"],
    ["vi-VN", "vi-VN"],
    ["EN", "en-US"],
    [" en-us ", "en-US"],
    ["ja", "ja-JP"],
    ["JA-JP", "ja-JP"],
    ["ko", "ko-KR"],
    ["ko-kr", "ko-KR"],
    ["zh", "zh-CN"],
    ["zh-CN", "zh-CN"],
    ["es", "es-ES"],
    ["es-es", "es-ES"],
    ["fr", "vi-VN"],
    ["en-GB", "vi-VN"],
    ["zh-TW", "vi-VN"],
    ["", "vi-VN"],
    ["   ", "vi-VN"],
    [undefined, "vi-VN"],
    [42, "vi-VN"],
  ])("%j becomes %s", (code, want) => {
    expect(normalizeLanguage(code)).toBe(want);
  });
});

// Flattens a text table into its keys, folding plural forms into their base.
function keysOf(table: Record<string, unknown>, prefix = ""): Map<string, Set<string>> {
  const out = new Map<string, Set<string>>();
  for (const [k, v] of Object.entries(table)) {
    if (v && typeof v === "object") {
      for (const [kk, forms] of keysOf(v as Record<string, unknown>, `${prefix}${k}.`)) out.set(kk, forms);
      continue;
    }
    const m = /^(.*)_(zero|one|two|few|many|other)$/.exec(k);
    const base = `${prefix}${m ? m[1] : k}`;
    const forms = out.get(base) ?? new Set<string>();
    forms.add(m ? m[2] : "");
    out.set(base, forms);
  }
  return out;
}

describe("text tables", () => {
  const reference = keysOf(TEXTS["vi-VN"]);

  it.each(LANGUAGES.map((l) => [l]))("%s has every text, with the plural forms the language needs", (lang) => {
    const table = keysOf(TEXTS[lang]);
    expect([...table.keys()].sort()).toEqual([...reference.keys()].sort());
    const categories = new Intl.PluralRules(lang).resolvedOptions().pluralCategories;
    for (const [key, forms] of table) {
      if (forms.has("")) continue;
      for (const category of categories) {
        if (category === "zero" || category === "two" || category === "few" || category === "many") continue;
        expect(forms.has(category), `${lang} ${key}_${category}`).toBe(true);
      }
    }
  });

  it("keeps the product's fixed texts", () => {
    const en = translator("en-US");
    const vi = translator("vi-VN");
    const pairs: [string, string, string][] = [
      ["nav.today", "Today", "Hôm nay"],
      ["nav.health", "Health Score", "Nhịp hôm nay"],
      ["nav.stats", "Statistics", "Thống kê"],
      ["nav.settings", "Settings", "Cài đặt"],
      ["nav.about", "About", "Giới thiệu"],
      ["update.updateNow", "Update now", "Cập nhật ngay"],
      ["update.later", "Later", "Để sau"],
      ["update.downloading", "Downloading", "Đang tải"],
      ["update.installing", "Installing...", "Đang cài đặt..."],
      ["update.failed", "Update failed", "Lỗi cập nhật"],
      ["settings.modules.sitting", "Sitting reminders", "Nhắc nghỉ ngồi"],
      ["settings.modules.eye", "Eye care", "Chăm sóc mắt"],
      ["settings.modules.water", "Water reminders", "Nhắc uống nước"],
      ["settings.modules.stress", "Continuous work reminders", "Nhắc khi làm việc liên tục"],
      ["settings.modules.morning", "Morning check-in", "Nhắc nhở đầu ngày"],
      ["settings.system.startup", "Start at login", "Khởi động khi đăng nhập"],
    ];
    for (const [key, english, vietnamese] of pairs) {
      expect(en(key), key).toBe(english);
      expect(vi(key), key).toBe(vietnamese);
    }
  });
});

describe("lookup", () => {
  it("fills every placeholder", () => {
    expect(translator("en-US")("update.available", { version: "1.2.3" })).toBe("New version 1.2.3 is available");
    expect(translator("vi-VN")("update.available", { version: "1.2.3" })).toBe("Phiên bản mới 1.2.3 sẵn sàng");
    expect(translator("es-ES")("today.summary.waterProgress", { count: 3, goal: 8 })).toBe("3/8 vasos");
  });

  it("does not escape values (the view escapes them)", () => {
    expect(translator("en-US")("today.greeting.morning", { name: "<b>Lan</b> & co" })).toBe("Good morning, <b>Lan</b> & co");
  });

  it("shows the key of a text that exists nowhere", () => {
    expect(translator("en-US")("today.nothing.here")).toBe("today.nothing.here");
  });

  afterEach(() => {
    vi.doUnmock("./locales/core/en-US");
    vi.resetModules();
  });

  it("falls back to Vietnamese for a text missing in the current language", async () => {
    vi.resetModules();
    vi.doMock("./locales/core/en-US", () => ({ default: { nav: { today: "Today" } } }));
    const fresh = await import("./index");
    const t = fresh.translator("en-US");
    expect(t("nav.today")).toBe("Today");
    expect(t("nav.stats")).toBe("Thống kê");
    expect(t("update.available", { version: "2.0" })).toBe("Phiên bản mới 2.0 sẵn sàng");
  });
});

describe("displayName", () => {
  it.each([
    ["en-US", "you"],
    ["ja-JP", "あなた"],
    ["ko-KR", "당신"],
    ["zh-CN", "您"],
    ["es-ES", "tú"],
    ["vi-VN", "bạn"],
    ["fr", "bạn"],
  ])("uses the pronoun of %s when there is no name", (lang, pronoun) => {
    const t = translator(lang);
    expect(displayName(t, "")).toBe(pronoun);
    expect(displayName(t, "   ")).toBe(pronoun);
    expect(displayName(t, undefined)).toBe(pronoun);
    expect(displayName(t, "  Lan ")).toBe("Lan");
  });
});

describe("formatDuration", () => {
  it.each([
    ["en-US", 0, "0 minutes"],
    ["en-US", 1, "1 minute"],
    ["en-US", 45, "45 minutes"],
    ["en-US", 60, "1 hour"],
    ["en-US", 61, "1 hour 1 minute"],
    ["en-US", 120, "2 hours"],
    ["en-US", 125, "2 hours 5 minutes"],
    ["en-US", -5, "0 minutes"],
    ["vi-VN", 45, "45 phút"],
    ["vi-VN", 60, "1 giờ"],
    ["vi-VN", 125, "2 giờ 5 phút"],
    ["ja-JP", 45, "45分"],
    ["ja-JP", 120, "2時間"],
    ["ja-JP", 125, "2時間5分"],
    ["ko-KR", 125, "2시간 5분"],
    ["zh-CN", 60, "1 小时"],
    ["zh-CN", 125, "2 小时 5 分钟"],
    ["es-ES", 1, "1 minuto"],
    ["es-ES", 60, "1 hora"],
    ["es-ES", 125, "2 horas y 5 minutos"],
  ])("%s %d → %s", (lang, minutes, want) => {
    expect(formatDuration(translator(lang), minutes)).toBe(want);
  });
});
