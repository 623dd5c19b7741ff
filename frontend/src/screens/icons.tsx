// The spinner of the sign-in and network screens; every other icon comes from lucide-react.
import { LoaderCircle } from 'lucide-react';

export function Spinner({ size = 16 }: { size?: number }) {
  return (
    <span role="status" aria-hidden="true" className="rv-spinner-wrap">
      <LoaderCircle size={size} className="spin" />
    </span>
  );
}
