import "../../src/style/tokens.css";
import "../../src/style/access.css";
import "./device.css";
import { startPage } from "./app";

startPage(document.getElementById("app")!);
