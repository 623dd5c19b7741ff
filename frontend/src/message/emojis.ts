// The emoji picker's groups, in their order, and the recently picked ones kept in local storage.
import { markText } from '../text';

export interface EmojiGroup {
  name: string;
  emojis: string[];
}

const list = (s: string) => s.split(' ');

export const EMOJI_GROUPS: EmojiGroup[] = [
  { name: markText('Smileys'), emojis: list('😀 😃 😄 😁 😆 😅 😂 🤣 😊 😇 🙂 😉 😍 🥰 😘 😋 😎 🤩 🥳 😏 🤔 🤗 🤭 😴 😮 😲 😢 😭 😡 🤯 😱 🥺 🙄 😬') },
  { name: markText('Gestes'), emojis: list('👍 👎 👌 ✌️ 🤞 👏 🙌 🙏 💪 👋 🤝 👉 👈 👆 👇 ☝️ ✋ 🤙 🫶') },
  { name: markText('Symboles'), emojis: list('❤️ 🧡 💛 💚 💙 💜 🖤 🤍 💖 💕 💯 ✅ ✔️ ❌ ❗ ❓ ⚠️ 🔔 📢 📣 💬 🆕 🆓 🔥 ⭐ 🌟 ✨ ⚡ 💥 🔴 🟢 🔵') },
  { name: markText('Fêtes'), emojis: list('🎉 🎊 🎁 🎈 🎂 🍾 🥂 🎄 🎅 🤶 🎃 👻 💝 🌹 💐 🐣 🐰 🎆 🎇 🏆 🥇 🎓 💍') },
  { name: markText('Commerce'), emojis: list('🛍️ 🛒 💰 💶 💵 💳 🏷️ 🎟️ 📦 🚚 📅 🗓️ ⏰ ⌛ ⏳ 📍 📞 📱 ☎️ 📧 💌 🏪 🏬 🔑 🎯 📈') },
  { name: markText('Nourriture'), emojis: list('🍕 🍔 🍟 🌮 🍣 🍝 🥗 🍰 🧁 🍩 🍪 🍫 🍦 🍓 🍒 🍎 🍋 🍇 🥐 🥖 🧀 🍷 🍺 🍹 ☕ 🍵 🥤') },
  { name: markText('Nature et météo'), emojis: list('☀️ 🌤️ ⛅ 🌧️ ❄️ ⛄ 🌈 🌙 🌸 🌺 🌻 🌷 🍀 🌿 🌳 🍁 🍂 🌊 🐶 🐱 🐾 🦋 🐝') },
  { name: markText('Voyages et loisirs'), emojis: list('✈️ 🚗 🚕 🚌 🚲 🛵 ⛵ 🏖️ 🏝️ 🏔️ 🏕️ 🏠 🏨 🏥 🏫 ⚽ 🏀 🎾 🚴 🎵 🎶 🎬 🎮 📚 🎨') },
];

export const RECENT_KEY = 'ruvarivedo.recentEmojis';
export const RECENT_MAX = 16;

/** The recent emojis, most recent first; anything unreadable gives none. */
export function readRecentEmojis(): string[] {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(RECENT_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((e): e is string => typeof e === 'string').slice(0, RECENT_MAX);
  } catch {
    return [];
  }
}

/** The emoji first, its older copy removed, at most 16; a storage failure is ignored. */
export function rememberEmoji(emoji: string): string[] {
  const next = [emoji, ...readRecentEmojis().filter((e) => e !== emoji)].slice(0, RECENT_MAX);
  try {
    window.localStorage.setItem(RECENT_KEY, JSON.stringify(next));
  } catch {
    // private mode or full storage: the list is not kept
  }
  return next;
}
