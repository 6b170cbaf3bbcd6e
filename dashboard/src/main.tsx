import { render } from "preact";
import { App } from "./components/App";
import { applyResetFlag, captureResetQuery } from "./storage";
import { DashboardStore } from "./store";
import "./styles.css";

captureResetQuery();
const reset = applyResetFlag();

const store = new DashboardStore(undefined, { reset });
store.start();
render(<App store={store} />, document.getElementById("app")!);
