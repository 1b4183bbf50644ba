import "../../src/style/tokens.css";
import "./device.css";
import { startPage } from "./app";

startPage(document.getElementById("app")!);
