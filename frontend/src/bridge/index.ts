// The command bridge: the one road from every screen to the core. Each sub-command and app command
// has its wrapper here, so that its argument keys are written in one place. One file per family, as
// the core's bodies are split; a new wrapper goes into the file of its family.
export * from './channel';
export * from './documents';
export * from './view';
export * from './rows';
export * from './list_tools';
export * from './imports';
export * from './message';
export * from './sending';
export * from './results';
export * from './lists';
export * from './application';
export * from './account';
export * from './cloud';
export * from './checks';
export * from './progress';
export * from './app_commands';
export * from './events';
export * from './pickers';
export type * from './generated';

export { onCloseRequested, onDragDrop, openUrl, reveal, setTitle, destroy } from '../shell';
