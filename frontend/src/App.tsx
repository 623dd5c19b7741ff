import { AppShell } from './app/shell/AppShell';
import { SessionRoot } from './screens/SessionRoot';

export default function App() {
  return <SessionRoot shell={(session, actions) => <AppShell session={session} actions={actions} />} />;
}
