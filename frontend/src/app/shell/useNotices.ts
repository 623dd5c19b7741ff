// Notices land in this account's notifications (kept as they change), tagged with the campaign
// open when they were raised; the busy label of any action shows in the status bar.
import { useEffect, type Dispatch, type RefObject } from 'react';
import { setBusySink, setNoticeRecorder } from '../../ui/notice';
import type { DocInfo } from '../flows';
import { saveNotifications, type Notification } from '../notifications';
import type { ShellAction } from './shellState';

export function useNotices(who: string, notes: Notification[], infoRef: RefObject<DocInfo | null>, dispatch: Dispatch<ShellAction>): void {
  useEffect(() => {
    setNoticeRecorder((text, long, options) =>
      dispatch({
        type: 'noticeRecorded',
        notice: {
          text,
          long,
          level: options.level ?? 'info',
          campaign: options.campaign ?? infoRef.current?.fileName ?? null,
          action: options.action ?? null,
        },
        at: new Date(),
      }),
    );
    setBusySink((label) => dispatch({ type: 'busy', label }));
    return () => {
      setNoticeRecorder(null);
      setBusySink(null);
    };
  }, [who, infoRef, dispatch]);

  useEffect(() => saveNotifications(who, notes), [who, notes]);
}
