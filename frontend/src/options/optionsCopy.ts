// The interface's one copy of the options reply, read by the start-up and the file choosers.
import { optionsGet, optionsSet, type AppOptions, type OptionsReply } from '../bridge';

export type { OptionsReply };

let kept: OptionsReply | null = null;

export async function fetchOptions(force = false): Promise<OptionsReply> {
  if (!kept || force) kept = await optionsGet();
  return kept;
}

export const cachedOptions = (): AppOptions | null => kept?.options ?? null;

export async function commitOptions(options: AppOptions, password: string | null): Promise<OptionsReply> {
  kept = await optionsSet(options, password);
  return kept;
}
