// The window title follows the file name and the dirty flag; with no campaign open, it names none.
import { useEffect } from 'react';
import { setTitle } from '../../bridge';

/** "• " while dirty, the file name and the product. */
export function windowTitle(fileName: string, dirty: boolean): string {
  return `${dirty ? '• ' : ''}${fileName} – Ruvarivedo`;
}

export function useWindowTitle(fileName: string | undefined, dirty: boolean): void {
  useEffect(() => {
    const title = fileName === undefined ? 'Ruvarivedo' : windowTitle(fileName, dirty);
    document.title = title;
    setTitle(title).catch(() => {});
  }, [fileName, dirty]);
}
