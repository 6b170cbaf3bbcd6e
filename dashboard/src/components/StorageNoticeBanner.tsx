import { useT } from "../i18n/context";
import type { StorageNotice } from "../store";

// Says, for as long as it holds, that changes are not being saved.
export function StorageNoticeBanner({ notice }: { notice: StorageNotice | null }) {
  const t = useT();
  if (!notice) return null;
  return (
    <p class="storage-notice" role="status">
      {t(`storageNotice.${notice}`)}
    </p>
  );
}
