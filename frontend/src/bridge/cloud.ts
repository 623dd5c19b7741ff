// The Cloud space of the account: browsing, files and folders, campaigns opened and saved there,
// and the files put online for the message.
import { callDoc } from './channel';

export const nameCheck = (name: string, cloud: boolean) => callDoc('name_check', { name, cloud });

// Campaign in the Cloud
/** `account` is the one recorded for a recent Cloud campaign; null from the Cloud browser. */
export const docOpenCloud = (path: string, name: string, account: string | null, newName: string | null, older = false) =>
  callDoc('doc_open_cloud', { path, name, account, newName, older });
/** With null path and name the campaign is saved in place. */
export const docSaveCloud = (path: string | null, name: string | null, overwrite = false) =>
  callDoc('doc_save_cloud', { path, name, overwrite });
export const docSaveAsCloud = (path: string, name: string, overwrite = false) =>
  callDoc('doc_save_as_cloud', { path, name, overwrite });

// Cloud folders
export const cloudList = (path: string) => callDoc('cloud_list', { path });
export const cloudFolders = () => callDoc('cloud_folders');
export const cloudSpace = () => callDoc('cloud_space');
export const cloudRename = (path: string, name: string, newName: string) =>
  callDoc('cloud_rename', { path, name, newName });
export const cloudMove = (path: string, name: string, target: string) => callDoc('cloud_move', { path, name, target });
export const cloudDelete = (path: string, name: string) => callDoc('cloud_delete', { path, name });
export const cloudFolderCreate = (path: string, name: string) => callDoc('cloud_folder_create', { path, name });
export const cloudFolderRename = (path: string, name: string, newName: string) =>
  callDoc('cloud_folder_rename', { path, name, newName });
export const cloudFolderDelete = (path: string, name: string) => callDoc('cloud_folder_delete', { path, name });

// Files put online for the message
export const apiCloudUpload = (path: string) => callDoc('api_cloud_upload', { path });
export const cloudFileForget = (url: string) => callDoc('cloud_file_forget', { url });
