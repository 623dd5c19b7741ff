import logo from './assets/logo-ruvarivedo.svg';

export const PRODUCT_NAME = 'Ruvarivedo';

export default function App() {
  return (
    <main className="splash">
      <img src={logo} alt="" />
      <h1>{PRODUCT_NAME}</h1>
    </main>
  );
}
