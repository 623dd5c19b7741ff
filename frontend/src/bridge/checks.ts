// The pre-send checks: the antispam analysis of the message by the editor's server.
import { callDoc, uiConfig } from './channel';

export const antispamRun = () => callDoc('antispam_run', { editorUrl: uiConfig.editorUrl });
