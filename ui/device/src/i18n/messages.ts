/**
 * The page's texts in its three languages. The English table names the keys; the others must
 * carry exactly the same ones (the compiler refuses a missing or extra key). Placeholders are
 * written `{name}` and filled by `fill`.
 */
const en = {
  page_title: "Tavrolin network test",
  intro: "Measures the network between this device and the computer that serves this page.",
  language_label: "Language",
  duration_label: "Duration per direction",
  duration_choice: "{seconds} s",
  place_label: "Place (optional)",
  place_hint: "For example Kitchen or Upstairs; saved with the result on this device.",
  start: "Start test",
  stop: "Stop test",
  keep_screen_on: "Keep the screen on and this page in front until the test ends.",
  phase_connecting: "Connecting…",
  phase_latency: "Measuring latency…",
  phase_download: "Measuring download…",
  phase_upload: "Measuring upload…",
  phase_done: "Test finished.",
  progress_label: "Test progress",
  figure_ms: "{value} ms",
  figure_mbps: "{value} Mbps",
  busy: "This computer is busy with another test. Try again in a moment.",
  same_computer:
    "This page is open on the computer it tests: the test would measure the computer against itself, not your network. Open the page on another device.",
  hidden: "The test was stopped because the page went to the background, and nothing was saved. Keep the screen on and try again.",
  stopped: "The test was stopped and nothing was saved.",
  lost: "The connection to the computer was lost. Nothing was saved.",
  unreachable: "Could not reach the computer. Check that Tavrolin is running on it and try again.",
  failed: "The test failed: {message}",
  result_title: "Result",
  download: "Download",
  upload: "Upload",
  idle_latency: "Latency (idle)",
  latency_detail: "median {median} ms, jitter {jitter} ms",
  loaded_download: "Latency while downloading",
  loaded_upload: "Latency while uploading",
  grade_words: "grade {grade}",
  data_used: "Data used",
  tested_against: "Tested against",
  history_title: "Tests on this device",
  history_empty: "No tests saved on this device yet.",
  history_when: "When",
  history_place: "Place",
  history_computer: "Computer",
  history_grade: "Grade",
  export_csv: "Export CSV",
  clear_history: "Clear history",
  confirm_clear: "Delete all tests saved on this device?",
};

export type MessageKey = keyof typeof en;
export type Messages = Record<MessageKey, string>;

const zhCN: Messages = {
  page_title: "Tavrolin 网络测试",
  intro: "测量本设备与提供此页面的电脑之间的网络。",
  language_label: "语言",
  duration_label: "每个方向的时长",
  duration_choice: "{seconds} 秒",
  place_label: "位置（可选）",
  place_hint: "例如厨房或楼上；与结果一起保存在本设备上。",
  start: "开始测试",
  stop: "停止测试",
  keep_screen_on: "测试结束前请保持屏幕常亮，并让此页面留在前台。",
  phase_connecting: "正在连接…",
  phase_latency: "正在测量延迟…",
  phase_download: "正在测量下载…",
  phase_upload: "正在测量上传…",
  phase_done: "测试完成。",
  progress_label: "测试进度",
  figure_ms: "{value} 毫秒",
  figure_mbps: "{value} Mbps",
  busy: "这台电脑正在进行另一项测试。请稍后再试。",
  same_computer: "此页面是在被测电脑本身上打开的：测试将测量这台电脑与它自己，而不是你的网络。请在另一台设备上打开此页面。",
  hidden: "页面转入后台，测试已停止，未保存任何内容。请保持屏幕常亮后重试。",
  stopped: "测试已停止，未保存任何内容。",
  lost: "与电脑的连接已断开。未保存任何内容。",
  unreachable: "无法连接到这台电脑。请确认它正在运行 Tavrolin，然后重试。",
  failed: "测试失败：{message}",
  result_title: "结果",
  download: "下载",
  upload: "上传",
  idle_latency: "延迟（空闲）",
  latency_detail: "中位数 {median} 毫秒，抖动 {jitter} 毫秒",
  loaded_download: "下载时的延迟",
  loaded_upload: "上传时的延迟",
  grade_words: "等级 {grade}",
  data_used: "使用的数据量",
  tested_against: "测试对象",
  history_title: "本设备上的测试",
  history_empty: "本设备上还没有保存的测试。",
  history_when: "时间",
  history_place: "位置",
  history_computer: "电脑",
  history_grade: "等级",
  export_csv: "导出 CSV",
  clear_history: "清除历史",
  confirm_clear: "删除本设备上保存的所有测试？",
};

const de: Messages = {
  page_title: "Tavrolin Netzwerktest",
  intro: "Misst das Netzwerk zwischen diesem Gerät und dem Computer, der diese Seite bereitstellt.",
  language_label: "Sprache",
  duration_label: "Dauer je Richtung",
  duration_choice: "{seconds} s",
  place_label: "Ort (optional)",
  place_hint: "Zum Beispiel Küche oder Obergeschoss; wird mit dem Ergebnis auf diesem Gerät gespeichert.",
  start: "Test starten",
  stop: "Test abbrechen",
  keep_screen_on: "Lassen Sie den Bildschirm an und diese Seite im Vordergrund, bis der Test endet.",
  phase_connecting: "Verbinde…",
  phase_latency: "Latenz wird gemessen…",
  phase_download: "Download wird gemessen…",
  phase_upload: "Upload wird gemessen…",
  phase_done: "Test beendet.",
  progress_label: "Testfortschritt",
  figure_ms: "{value} ms",
  figure_mbps: "{value} Mbps",
  busy: "Dieser Computer ist mit einem anderen Test beschäftigt. Versuchen Sie es gleich noch einmal.",
  same_computer:
    "Diese Seite ist auf dem getesteten Computer selbst geöffnet: Der Test würde den Computer mit sich selbst messen, nicht Ihr Netzwerk. Öffnen Sie die Seite auf einem anderen Gerät.",
  hidden: "Der Test wurde abgebrochen, weil die Seite in den Hintergrund ging; nichts wurde gespeichert. Lassen Sie den Bildschirm an und versuchen Sie es erneut.",
  stopped: "Der Test wurde abgebrochen; nichts wurde gespeichert.",
  lost: "Die Verbindung zum Computer ist abgebrochen. Nichts wurde gespeichert.",
  unreachable: "Der Computer ist nicht erreichbar. Prüfen Sie, ob Tavrolin auf ihm läuft, und versuchen Sie es erneut.",
  failed: "Der Test ist fehlgeschlagen: {message}",
  result_title: "Ergebnis",
  download: "Download",
  upload: "Upload",
  idle_latency: "Latenz (Leerlauf)",
  latency_detail: "Median {median} ms, Jitter {jitter} ms",
  loaded_download: "Latenz beim Download",
  loaded_upload: "Latenz beim Upload",
  grade_words: "Note {grade}",
  data_used: "Verbrauchte Daten",
  tested_against: "Getestet gegen",
  history_title: "Tests auf diesem Gerät",
  history_empty: "Auf diesem Gerät sind noch keine Tests gespeichert.",
  history_when: "Wann",
  history_place: "Ort",
  history_computer: "Computer",
  history_grade: "Note",
  export_csv: "CSV exportieren",
  clear_history: "Verlauf löschen",
  confirm_clear: "Alle auf diesem Gerät gespeicherten Tests löschen?",
};

export const DEVICE_LANGUAGES = ["en", "zh-CN", "de"] as const;
export type DeviceLanguage = (typeof DEVICE_LANGUAGES)[number];

export const CATALOGUES: Record<DeviceLanguage, Messages> = { en, "zh-CN": zhCN, de };

/** Each language's name in itself, for the switcher. */
export const LANGUAGE_NAMES: Record<DeviceLanguage, string> = { en: "English", "zh-CN": "中文", de: "Deutsch" };

/** `{name}` placeholders filled from `values`; one without a value stays as written. */
export function fill(text: string, values: Record<string, string | number> = {}): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
}

/** The look-up function of one language. */
export type Translate = (key: MessageKey, values?: Record<string, string | number>) => string;

export function translator(language: DeviceLanguage): Translate {
  const messages = CATALOGUES[language];
  return (key, values) => fill(messages[key], values);
}
