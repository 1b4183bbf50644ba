export const CSV_FILE_NAME = "tavrolin-results.csv";

interface WritableFile {
  write(data: string): Promise<void>;
  close(): Promise<void>;
}
export interface CsvFileHandle {
  createWritable(): Promise<WritableFile>;
}
interface SaveFilePicker {
  (options: {
    suggestedName: string;
    types: { description: string; accept: Record<string, string[]> }[];
  }): Promise<CsvFileHandle>;
}

function isCancel(err: unknown): boolean {
  return err instanceof DOMException && err.name === "AbortError";
}

export function hasSavePicker(win: Window): boolean {
  return typeof (win as unknown as { showSaveFilePicker?: unknown }).showSaveFilePicker === "function";
}

/**
 * Asks the user where to save; null when the user cancelled. Called before anything is awaited,
 * because the browser opens the picker only while the click's user activation lasts.
 */
export async function pickCsvFile(win: Window): Promise<CsvFileHandle | null> {
  const picker = (win as unknown as { showSaveFilePicker: SaveFilePicker }).showSaveFilePicker;
  try {
    return await picker.call(win, {
      suggestedName: CSV_FILE_NAME,
      types: [{ description: "CSV", accept: { "text/csv": [".csv"] } }],
    });
  } catch (err) {
    if (isCancel(err)) return null;
    throw err;
  }
}

export async function writeCsvFile(handle: CsvFileHandle, csv: string): Promise<void> {
  const file = await handle.createWritable();
  await file.write(csv);
  await file.close();
}

/** Without a save picker the browser's own download does the job. */
export function downloadCsv(win: Window, csv: string, fileName = CSV_FILE_NAME): void {
  const url = URL.createObjectURL(new Blob([csv], { type: "text/csv;charset=utf-8" }));
  const link = win.document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  win.document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
