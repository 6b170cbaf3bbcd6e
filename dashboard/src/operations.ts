// Every operation the dashboard asks of the main program: its name, its
// arguments and what it answers. The transport and the store accept only
// these names with these arguments, so the type checker catches a misspelt
// operation or a wrong argument at every call.
//
// Answers come from another program: a result type is what it sends when
// all is well, and the readers that use one still check its shape.

import type {
  Announcement,
  AppSettings,
  BreakType,
  HealthStatus,
  PairedDevice,
  Pairing,
  SyncStatus,
  UserProfile,
} from "./model";
import type { ExportFormat, HistoryFile } from "./tabs/export-logic";
import type { AnalyticsTrends, HealthHistoryEntry, HealthInsights } from "./tabs/health-model";

interface Op<Args extends unknown[], Result> {
  args: Args;
  result: Result;
}

export interface Operations {
  // Health and its history.
  GetHealthStatus: Op<[], HealthStatus>;
  GetHealthInsights: Op<[], HealthInsights>;
  // Newest day first; null when nothing is stored.
  GetRecentHealthHistory: Op<[days: number], HealthHistoryEntry[] | null>;
  GetAnalyticsTrends: Op<[days: number], AnalyticsTrends>;
  // Every stored day as a file, oldest first.
  ExportHistory: Op<[format: ExportFormat], HistoryFile>;

  // Settings and profile.
  GetSettings: Op<[], AppSettings>;
  // Answers the settings as stored.
  UpdateSettings: Op<[settings: AppSettings], AppSettings>;
  GetUserProfile: Op<[], UserProfile>;
  // Why changes are not being saved; null while they are.
  GetStorageNotice: Op<[], { kind: "newerVersion" | "memoryOnly" } | null>;
  SetUserProfile: Op<[displayName: string, ageGroup: string, profession: string], null>;
  SetWorkHours: Op<[startHour: number, endHour: number], null>;

  // Breaks and do-not-disturb.
  MarkBreakTakenFromDashboard: Op<[breakType: BreakType], null>;
  MarkBreakIgnored: Op<[breakType: "sitting" | "eye"], null>;
  MarkSittingAndEyeTakenFromDashboard: Op<[], null>;
  SetDNDMode: Op<[mode: "off"], null>;
  TriggerTestNotification: Op<[kind: "quick"], null>;

  // Updates and announcements.
  CheckForUpdate: Op<[], { available: boolean; version?: string; url?: string; notes?: string; failedVersion?: string }>;
  InstallUpdate: Op<[url: string], null>;
  CheckAnnouncement: Op<[], Announcement | null>;

  // The cloud link and paired phones.
  GetSyncStatus: Op<[], SyncStatus>;
  LinkFirebaseUID: Op<[idToken: string], { uid: string; deviceID: string }>;
  DisableFirebaseSync: Op<[], null>;
  StartPairing: Op<[], Pairing>;
  GetPairedDevices: Op<[], PairedDevice[] | null>;
  UnpairDevice: Op<[deviceId: string], null>;
}

export type OpName = keyof Operations;
export type OpArgs<K extends OpName> = Operations[K]["args"];
export type OpResult<K extends OpName> = Operations[K]["result"];

// Calls one operation; what the transport and its stand-ins provide.
export type Call = <K extends OpName>(op: K, ...args: OpArgs<K>) => Promise<OpResult<K>>;
