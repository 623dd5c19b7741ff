// The list tools of the recipients step: the domain dialog and the export of rows to a file.
import { callDoc } from './channel';
import type { ExportSpec, Fix, Target } from './generated';

export const domainsList = () => callDoc('domains_list');
export const domainsTypos = () => callDoc('domains_typos');
/** How many rows the next real sending takes have a mistyped domain. */
export const sendTypos = () => callDoc('send_typos');
export const domainsFix = (fixes: Fix[]) => callDoc('domains_fix', { fixes });
export const domainsRename = (domains: string[], to: string) => callDoc('domains_rename', { domains, to });
export const domainsDelete = (domains: string[]) => callDoc('domains_delete', { domains });
export const domainsCheck = () => callDoc('domains_check');
export const exportRows = (target: Target, spec: ExportSpec) => callDoc('export_rows', { target, spec });
