export type Args = Record<string, unknown>;
export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

/** One way of reaching the backend: the desktop web view's message handler or the local WebSocket. */
export interface Transport {
  invoke(cmd: string, args: Args): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  /** True when the backend can open a native save dialog itself. */
  readonly nativeDialogs: boolean;
}
