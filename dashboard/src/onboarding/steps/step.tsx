// What every onboarding step shares: the draft it edits, its heading (which
// takes the keyboard focus when the step opens) and its form, which moves on
// when submitted and ready.

import type { ComponentChildren, RefObject } from "preact";
import { useT } from "../../i18n/context";
import type { Draft } from "../logic";

export interface StepProps {
  draft: Draft;
  update: (patch: Partial<Draft>) => void;
  // Moves to the next step.
  onNext: () => void;
  headingRef: RefObject<HTMLHeadingElement>;
}

export function StepHeading({ headingRef, text, values }: { headingRef: RefObject<HTMLHeadingElement>; text: string; values?: Record<string, unknown> }) {
  const t = useT();
  return (
    <h1 ref={headingRef} tabIndex={-1} class="ob-title">
      {t(text, values)}
    </h1>
  );
}

export function StepForm({ ready, onNext, class: className = "ob-step", children }: { ready: boolean; onNext: () => void; class?: string; children: ComponentChildren }) {
  return (
    <form
      class={className}
      onSubmit={(e) => {
        e.preventDefault();
        if (ready) onNext();
      }}
    >
      {children}
    </form>
  );
}
