import { render } from "preact";
import { App } from "./components/App";
import { applyResetFlag, captureResetQuery } from "./storage";
import { DashboardStore } from "./store";
import "./styles.css";

captureResetQuery();
applyResetFlag();

const store = new DashboardStore();
store.start();
render(<App store={store} />, document.getElementById("app")!);
