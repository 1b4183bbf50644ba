export const CSV_FILE_NAME = "tavrolin-results.csv";

interface WritableFile {
  write(data: string): Promise<void>;
  close(): Promise<void>;
}
interface SaveFilePicker {
  (options: {
    suggestedName: string;
    types: { description: string; accept: Record<string, string[]> }[];
  }): Promise<{ createWritable(): Promise<WritableFile> }>;
}

function isCancel(err: unknown): boolean {
  return err instanceof DOMException && err.name === "AbortError";
}

/** Saves CSV text chosen by the user; false when the user cancelled the picker. */
export async function saveCsvInBrowser(win: Window, csv: string): Promise<boolean> {
  const picker = (win as unknown as { showSaveFilePicker?: SaveFilePicker }).showSaveFilePicker;
  if (picker) {
    let handle;
    try {
      handle = await picker.call(win, {
        suggestedName: CSV_FILE_NAME,
        types: [{ description: "CSV", accept: { "text/csv": [".csv"] } }],
      });
    } catch (err) {
      if (isCancel(err)) return false;
      throw err;
    }
    const file = await handle.createWritable();
    await file.write(csv);
    await file.close();
    return true;
  }
  const url = URL.createObjectURL(new Blob([csv], { type: "text/csv;charset=utf-8" }));
  const link = win.document.createElement("a");
  link.href = url;
  link.download = CSV_FILE_NAME;
  link.style.display = "none";
  win.document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
  return true;
}
