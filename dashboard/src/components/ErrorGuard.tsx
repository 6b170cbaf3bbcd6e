import { Component, type ComponentChildren } from "preact";
import { useT } from "../i18n/context";
import { InfoIcon } from "./icons";

function GuardMessage() {
  const t = useT();
  return (
    <div class="guard" role="alert">
      <InfoIcon size={28} />
      <h2>{t("app.errorTitle")}</h2>
      <p>{t("app.errorDescription")}</p>
    </div>
  );
}

// Shows a fixed message instead of a view that failed to render.
export class ErrorGuard extends Component<{ children: ComponentChildren }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error("view failed:", error);
  }

  render() {
    return this.state.failed ? <GuardMessage /> : this.props.children;
  }
}
