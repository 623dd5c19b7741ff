// Polls and the cancel request, answered by the core's front without waiting for the document,
// also while a sending, a list transfer, a Cloud transfer or the reading of an import file runs.
import { callDoc } from './channel';

export const sendProgress = () => callDoc('send_progress');
export const sendCancel = () => callDoc('send_cancel');
export const listsProgress = () => callDoc('lists_progress');
export const transferProgress = () => callDoc('transfer_progress');
export const importProgress = () => callDoc('import_progress');
export const importStop = () => callDoc('import_stop');
