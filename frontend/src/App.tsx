import { SessionRoot } from './screens/SessionRoot';

export const PRODUCT_NAME = 'Ruvarivedo';

export default function App() {
  return <SessionRoot />;
}
