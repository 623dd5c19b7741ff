import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import App from './App';

describe('App', () => {
  it('shows the product name and logo', () => {
    const { container } = render(<App />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Ruvarivedo');
    expect(container.querySelector('img')?.getAttribute('src')).toMatch(/logo-ruvarivedo/);
  });
});
