// The shell's layer of dialogs: the one opened from the ribbon, the typo correction, where a
// campaign is, the name of a converted one, the previous generation's notice and conversion
// report, and the veil while the message is in the editor.
import type { Dispatch } from 'react';
import { focusEditor } from '../../bridge';
import { ConvertNameDialog } from '../../legacy/ConvertNameDialog';
import { ConversionReport } from '../../legacy/ConversionReport';
import { LegacyNotice } from '../../legacy/LegacyNotice';
import { TypoDialog, correctTypos } from '../../recipients/dialogs/TypoDialog';
import { keepTypos } from '../../recipients/typos';
import { uiText } from '../../text';
import type { DocInfo } from '../flows';
import type { RibbonServices } from '../layout';
import { ribbonDialogs } from '../ribbonDialogs';
import { WhereDialog } from '../WhereDialog';
import type { ShellAction, ShellState } from './shellState';

export interface ShellDialogsProps {
  state: Pick<ShellState, 'dialog' | 'typos' | 'where' | 'convertName' | 'legacyNotice' | 'report' | 'editorOpen'>;
  dispatch: Dispatch<ShellAction>;
  ribbon: RibbonServices;
  applyInfo(info: DocInfo): void;
  listsKey: string;
  onOpenCampaign(): void;
}

export function ShellDialogs({ state, dispatch, ribbon, applyInfo, listsKey, onOpenCampaign }: ShellDialogsProps) {
  const { dialog, typos, where, convertName, legacyNotice, report, editorOpen } = state;
  const openDialog = dialog ? ribbonDialogs[dialog].open : undefined;
  const closeTypos = () => dispatch({ type: 'typosShown', lines: null });
  return (
    <>
      {openDialog?.(() => dispatch({ type: 'dialogOpened', key: null }), ribbon)}
      {typos && (
        <TypoDialog
          lines={typos}
          onClose={() => {
            keepTypos(typos.map((l) => l.domain));
            closeTypos();
          }}
          onFix={(fixes) => {
            keepTypos(typos.filter((l) => !fixes.some((f) => f.from === l.domain)).map((l) => l.domain));
            closeTypos();
            void correctTypos(fixes, applyInfo, listsKey);
          }}
        />
      )}
      {where && <WhereDialog key={where.seq} {...where} />}
      {convertName && <ConvertNameDialog key={convertName.seq} {...convertName} />}
      {legacyNotice && (
        <LegacyNotice
          onClose={() => {
            dispatch({ type: 'legacyNoticeShown', done: null });
            legacyNotice();
          }}
          onOpenCampaign={onOpenCampaign}
        />
      )}
      {report && (
        <ConversionReport
          key={report.seq}
          source={report.source}
          report={report.report}
          onClose={() => dispatch({ type: 'reportShown', report: null })}
          onInfo={applyInfo}
        />
      )}
      {editorOpen && <div className="backdrop editor-veil" onMouseDown={() => void focusEditor()} title={uiText("Le message est ouvert dans l'éditeur.")} />}
    </>
  );
}
