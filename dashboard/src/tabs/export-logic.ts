// The Statistics tab's Export: the main program writes the file (the same
// text as `lumivane export`); the page only hands it to the browser or the
// window as a download.

export type ExportFormat = "csv" | "json";
export const EXPORT_FORMATS: readonly ExportFormat[] = ["csv", "json"];

export interface HistoryFile {
  fileName: string;
  mimeType: string;
  content: string;
}

// A file the main program sent, checked for shape; null when it is not one.
export function toHistoryFile(value: unknown): HistoryFile | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.fileName !== "string" || typeof v.mimeType !== "string" || typeof v.content !== "string") return null;
  // A name for the save dialog only: no folders, nothing hidden.
  const fileName = v.fileName.replace(/[/\\]/g, "_").replace(/^\.+/, "");
  if (fileName === "") return null;
  return { fileName, mimeType: v.mimeType, content: v.content };
}

// Starts the download of file through a link the page clicks.
export function downloadFile(file: HistoryFile, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([file.content], { type: file.mimeType }));
  const link = doc.createElement("a");
  link.href = url;
  link.download = file.fileName;
  link.style.display = "none";
  doc.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click is handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
