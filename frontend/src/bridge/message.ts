// The message step: the message itself, what the editor saves, message options, merge functions,
// attachments and the per-recipient file.
import { callDoc } from './channel';
import type { MergeFunction, Message, MessageOptions, Rule } from './generated';

export const messageSet = (message: Message) => callDoc('message_set', { message });
export const editorInit = () => callDoc('editor_init');
export const editorSaved = (
  templateId: string | null,
  html: string,
  subject?: string | null,
  mode?: string | null,
  source?: string | null,
) =>
  callDoc('editor_saved', {
    templateId,
    html,
    subject: subject ?? null,
    mode: mode ?? null,
    source: source ?? null,
  });
export const messageOptionsGet = () => callDoc('message_options_get');
export const messageOptionsSet = (options: MessageOptions) => callDoc('message_options_set', { options });
export const functionsGet = () => callDoc('functions_get');
export const functionsSet = (functions: MergeFunction[]) => callDoc('functions_set', { functions });
export const functionsCount = (rules: Rule[], any: boolean) => callDoc('functions_count', { rules, any });
export const messagePreview = (index: number) => callDoc('message_preview', { index });
// A shared attachment by its id; without one, the recipient's own file.
export const previewAttachmentOpen = (index: number, id: number | null) =>
  callDoc('preview_attachment_open', { index, id });

export const attachmentsList = () => callDoc('attachments_list');
export const attachmentAdd = (paths: string[]) => callDoc('attachment_add', { paths });
export const attachmentRemove = (id: number) => callDoc('attachment_remove', { id });
export const attachmentRename = (id: number, name: string) => callDoc('attachment_rename', { id, name });
export const attachmentOpen = (id: number) => callDoc('attachment_open', { id });
export const personalAttachmentSet = (pattern: string | null) => callDoc('personal_attachment_set', { pattern });
export const personalAttachmentGuess = (path: string) => callDoc('personal_attachment_guess', { path });
