import { useMemo } from "preact/hooks";
import { translator } from "../i18n";
import { TextsContext } from "../i18n/context";
import { openExternal, useDashboard, type DashboardStore } from "../store";
import { Onboarding } from "../onboarding/Onboarding";
import { AboutTab } from "../tabs/AboutTab";
import { HealthTab } from "../tabs/HealthTab";
import { SettingsTab } from "../tabs/SettingsTab";
import { StatsTab } from "../tabs/StatsTab";
import { TodayTab } from "../tabs/TodayTab";
import { AnnouncementModal } from "./AnnouncementModal";
import { ErrorGuard } from "./ErrorGuard";
import { Sidebar } from "./Sidebar";
import { StorageNoticeBanner } from "./StorageNoticeBanner";
import { UpdateBanner } from "./UpdateBanner";

export function App({ store }: { store: DashboardStore }) {
  const state = useDashboard(store);
  const t = useMemo(() => translator(state.settings.language), [state.settings.language]);
  const name = state.onboarded?.name ?? "";

  let body = null;
  switch (state.tab) {
    case "today":
      body = (
        <TodayTab
          status={state.status}
          settings={state.settings}
          marks={state.marks}
          name={name}
          onDone={(type) => void store.markDone(type)}
          onNotDone={(type) => void store.markNotDone(type)}
          onDndOff={() => void store.turnOffDnd()}
        />
      );
      break;
    case "settings":
      body = (
        <SettingsTab
          settings={state.settings}
          theme={state.theme}
          profile={state.onboarded}
          error={state.settingsError}
          onChange={(patch) => void store.updateSettings(patch)}
          onTheme={(theme) => store.setTheme(theme)}
          onSaveProfile={(n, age, role) => store.saveProfile(n, age, role)}
          onTestNotification={() => store.testNotification()}
          phone={store}
        />
      );
      break;
    case "about":
      body = <AboutTab onOpen={(url) => openExternal(url)} />;
      break;
    case "health":
      body = (
        <ErrorGuard key="health">
          <HealthTab
            status={state.status}
            language={state.settings.language}
            reads={store}
            onOpenStats={() => store.setTab("stats")}
          />
        </ErrorGuard>
      );
      break;
    case "stats":
      body = (
        <ErrorGuard key="stats">
          <StatsTab language={state.settings.language} reads={store} />
        </ErrorGuard>
      );
      break;
  }

  if (state.page === "onboarding") {
    return (
      <TextsContext.Provider value={t}>
        <Onboarding
          key={state.onboarded ? "known" : "new"}
          language={state.settings.language}
          known={state.onboarded}
          onLanguage={(language) => void store.setLanguage(language)}
          onComplete={(record) => void store.completeOnboarding(record)}
          storageNotice={state.storageNotice}
        />
      </TextsContext.Provider>
    );
  }

  const announcement = state.announcement;
  return (
    <TextsContext.Provider value={t}>
      <div class="shell">
        <Sidebar tab={state.tab} name={name} onSelect={(tab) => store.setTab(tab)} />
        <main class="main">
          <StorageNoticeBanner notice={state.storageNotice} />
          <UpdateBanner
            update={state.update}
            onInstall={() => void store.installUpdate()}
            onDismiss={() => store.dismissUpdate()}
          />
          <div class="content" data-tab={state.tab}>
            {body}
          </div>
        </main>
        {announcement && (
          <AnnouncementModal
            announcement={announcement}
            language={state.settings.language}
            onClose={() => store.closeAnnouncement()}
            onAction={() => {
              openExternal(announcement.ctaUrl);
              store.closeAnnouncement();
            }}
          />
        )}
      </div>
    </TextsContext.Provider>
  );
}
