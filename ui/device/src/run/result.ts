/** The finished run as the serving computer sends it: every figure and grade computed there. */
export interface RunResult {
  server_name: string;
  download_mbps: number;
  upload_mbps: number;
  latency_median_ms: number | null;
  latency_jitter_ms: number | null;
  download_loaded_p50_ms: number | null;
  upload_loaded_p50_ms: number | null;
  download_grade: string | null;
  upload_grade: string | null;
  load_grade: string | null;
  duration_secs: number;
  streams: number;
  data_bytes: number;
}
