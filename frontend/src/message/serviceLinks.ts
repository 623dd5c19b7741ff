// The two links the sending service fills itself: the unsubscribe page (link type 0) and the
// online version of the message (type 2). A message may write them as the anchors #UNSUB… and
// #MIRROR…, or as the merge tags {{unsub_link}} and {{mirrorpage_link}} in any case and spacing.

export const UNSUB_LINK = 0;
export const MIRROR_LINK = 2;

// The merge key of a tag's name as the core compares them: lower case, runs of other characters
// as one underscore, none at the ends (accents do not matter for these two names).
function tagKey(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
}

/** 0 for an unsubscribe link, 2 for a mirror link, null for any other address. */
export function serviceLinkType(href: string): number | null {
  const address = href.trim();
  const upper = address.toUpperCase();
  if (upper.startsWith('#UNSUB')) return UNSUB_LINK;
  if (upper.startsWith('#MIRROR')) return MIRROR_LINK;
  const tag = /^\{\{([^{}]*)\}\}$/.exec(address);
  if (tag) {
    const key = tagKey(tag[1]);
    if (key === 'unsub_link') return UNSUB_LINK;
    if (key === 'mirrorpage_link') return MIRROR_LINK;
  }
  return null;
}
