// The pre-send checks: the checklist, the step bar's summary, and the antispam analysis of the
// message by the editor's server.
import { callDoc, uiConfig } from './channel';

export const antispamRun = () => callDoc('antispam_run', { editorUrl: uiConfig.editorUrl });
export const checklistRun = (scheduledAt: string | null = null) =>
  callDoc('checklist_run', { scheduledAt, editorUrl: uiConfig.editorUrl });
export const steps = () => callDoc('steps');
