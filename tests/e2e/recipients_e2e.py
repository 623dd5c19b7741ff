#!/usr/bin/env python3
"""End-to-end recipients step: a generated campaign of 100,000 recipients opened in the real window
signed in to the sandbox, then paged, selected, edited, sorted, searched, highlighted and marked as a
user would, with screenshots of the grid under a search in French and in English."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402
import shell_e2e  # noqa: E402

ROWS = 100_000
ROW_HEIGHT = 24
OVERSCAN = 12
PAGE = 100


def window_pages(top, height, length):
    first = max(0, top // ROW_HEIGHT - OVERSCAN)
    end = min(length, -(-(top + height) // ROW_HEIGHT) + OVERSCAN)
    return set(range(first // PAGE, (end - 1) // PAGE + 1)) if end > first else set()


class RecipientsPage(SignedInApp, unittest.TestCase):
    # ---- driving the grid

    def grid(self, attribute):
        return self.js("const g = document.querySelector('.grid-scroll'); return g && g.getAttribute(%s)"
                       % json.dumps(attribute))

    def wait_grid_settled(self):
        self.app.wait_for(lambda: self.js(
            "const g = document.querySelector('.grid-scroll');"
            "return !!g && g.hasAttribute('data-ready') && !g.querySelector('.grid-row.loading')"),
            "the rows of the window")

    def asked(self):
        text = self.grid("data-asked") or ""
        return [int(p) for p in text.split(",") if p]

    def scroll_to(self, top):
        return self.js("const g = document.querySelector('.grid-scroll'); g.scrollTop = %d;"
                       "g.dispatchEvent(new Event('scroll')); return [g.scrollTop, g.clientHeight]" % top)

    def keys(self, keys):
        """Keys pressed one after the other on the focused element, as fast as a script types."""
        self.js("const to = document.activeElement || window; for (const [key, shift] of %s)"
                " to.dispatchEvent(new KeyboardEvent('keydown', {key, shiftKey: shift, bubbles: true, cancelable: true}));"
                " return null" % json.dumps([[k, False] for k in keys]))

    def set_field(self, selector, value, index=0):
        """Types a value into an input or picks it in a drop-down, through the element's own setter."""
        ok = self.js("""
            const el = document.querySelectorAll(%s)[%d]; if (!el) return false;
            const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
            Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, %s);
            el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
            return true""" % (json.dumps(selector), index, json.dumps(value)))
        self.assertTrue(ok, "no field %s[%d]" % (selector, index))

    def view_len(self):
        return int(self.grid("aria-rowcount"))

    def row(self, index):
        return self.doc_call("view_rows", {"offset": index, "limit": 1})[0]

    def open_campaign(self, path, rows=ROWS):
        self.launch_with(path)
        self.app.wait_for(lambda: self.grid("aria-rowcount") == str(rows), "the grid of the opened campaign", 60)
        self.wait_grid_settled()

    def generated_campaign(self, rows=ROWS, name="Cent mille", columns=5):
        gen = os.path.join(shell_e2e.BUILD, "recipients_gen")
        self.assertTrue(os.access(gen, os.X_OK), "no campaign generator in the build folder (%s)" % gen)
        path = os.path.join(self.campaigns, name + ".ruvarivedo")
        subprocess.run([gen, path, str(rows), str(columns)], check=True, timeout=120, capture_output=True)
        return path

    def drawn_rows(self):
        """The rows the grid draws, loaded ones only, as [index, text of the row]."""
        return self.js("return [...document.querySelectorAll('.grid-row[data-index]:not(.loading)')]"
                       ".map(r => [Number(r.dataset.index), r.textContent])")

    # ---- the steps

    def test_a_large_list_is_paged_edited_sorted_searched_and_marked(self):
        path = self.generated_campaign()
        self.wait_text(campaign_e2e.SIGN_IN)
        self.sign_in()
        self.open_campaign(path)

        # Only the page of the first rows was asked; scrolling to the middle, the end and back asks
        # only pages of each window, never one twice.
        self.assertEqual(self.asked(), [0])
        seen = [0]
        for top in (ROWS // 2 * ROW_HEIGHT, ROWS * ROW_HEIGHT, 0):
            top, height = self.scroll_to(top)
            self.wait_grid_settled()
            new = self.asked()[len(seen):]
            self.assertLessEqual(set(new), window_pages(top, height, ROWS), (top, height, new))
            self.assertEqual(len(new), len(set(new) - set(seen)), "a page asked twice")
            seen += new
        self.assertLessEqual(len(seen), 6)

        # Shift-click selects a range from the focused row.
        self.mouse('.grid-row[data-index="2"]')
        self.mouse('.grid-row[data-index="5"]', shiftKey=True)
        self.wait_text("4 sélectionnés")

        # F2, then "abc Tab def Enter" typed at once, fill the new row's address and first column.
        self.js("document.querySelector('.grid-scroll').focus(); return null")
        self.keys(["F2", "a", "b", "c", "Tab", "d", "e", "f", "Enter"])
        self.app.wait_for(lambda: self.doc_call("doc_info")["counts"]["total"] == ROWS + 1, "the added row")
        self.app.wait_for(lambda: self.row(ROWS)["values"][:1] == ["def"], "the typed cells", 20)
        self.assertEqual(self.row(ROWS)["email"], "abc")
        self.app.wait_for(lambda: not self.js("return !!document.querySelector('.grid-editor')"), "the editor closed")

        # Undo and redo say what they do.
        undo_label = self.doc_call("doc_info")["undo"]
        self.assertTrue(undo_label)
        self.app.wait_for(lambda: self.js("return document.querySelector('[aria-label=\"Annuler\"]').title")
                          == "Annuler %s (Ctrl+Z)" % undo_label, "the undo tooltip")
        self.js("document.body.focus(); return null")
        self.click("Annuler")
        self.wait_text("Annulé : %s." % undo_label)
        self.app.wait_for(lambda: self.js("return document.querySelector('[aria-label=\"Rétablir\"]').title")
                          == "Rétablir %s (Ctrl+Y)" % undo_label, "the redo tooltip")
        self.click("Rétablir")
        self.wait_text("Rétabli : %s." % undo_label)
        self.assertEqual(self.row(ROWS)["values"][:1], ["def"])

        # Each header cycles ascending, descending, unsorted.
        for expected in ("ascending", "descending", None):
            self.js("document.querySelector('.gh-cell[data-sort=\"email\"]').click(); return null")
            self.app.wait_for(lambda e=expected: self.js(
                "return document.querySelector('.gh-cell[data-sort=\"email\"]').getAttribute('aria-sort')") == e,
                "sort %s" % expected)
        self.assertIsNone(self.doc_call("doc_info")["view"].get("sortBy"))

        # Consent of one row: unknown, yes (after the declaration), no, unknown.
        self.scroll_to(0)
        self.wait_grid_settled()
        index = next(i for i in range(PAGE) if self.row(i).get("consent") is None)
        marker = '.grid-row[data-index="%d"] [data-mark="consent"]' % index
        self.mouse(marker, "dblclick")
        self.wait_text("Consentement au suivi des ouvertures")
        self.click("Je m'engage")
        self.wait_text("Consentement au suivi mis à jour pour 1 destinataire.")
        self.assertIs(self.row(index).get("consent"), True)
        shown = {True: "oui", False: "non (ouvertures non mesurées)"}
        for before, expected in ((True, False), (False, None)):
            # the grid shows the stored value before the next double-click
            self.app.wait_for(lambda b=before: self.js("return document.querySelector(%s).title" % json.dumps(marker))
                              == "Consentement au suivi des ouvertures : " + shown[b], "consent %s shown" % before)
            self.mouse(marker, "dblclick")
            self.app.wait_for(lambda e=expected: self.row(index).get("consent") is e, "consent %s" % expected)
        self.assertNotIn("Je m'engage", self.text())

        # The sent marker, set and cleared by double-clicks.
        index = next(i for i in range(PAGE) if not self.row(i).get("sentAt"))
        sent = '.grid-row[data-index="%d"] [data-mark="sent"]' % index
        self.mouse(sent, "dblclick")
        self.wait_text("1 destinataire marqué comme envoyé (Ctrl+Z pour annuler).")
        self.assertTrue(self.row(index).get("sentAt"))
        self.app.wait_for(lambda: self.js("return !!document.querySelector(%s)" % json.dumps(sent + " svg")), "the sent icon")
        self.mouse(sent, "dblclick")
        self.wait_text("1 destinataire marqué comme non envoyé : il recevra le prochain envoi (Ctrl+Z pour annuler).")
        self.app.wait_for(lambda: not self.row(index).get("sentAt"), "the row not sent")

        # Two constraints: "and" keeps fewer rows than "or".
        self.click("Rechercher", ".tb-btn")
        self.click("Ajouter une contrainte")
        self.click("Ajouter une contrainte")
        self.set_field(".constraint-value", "martin", 0)
        self.set_field(".constraint-value", "orange.fr", 1)
        self.app.wait_for(lambda: self.view_len() < ROWS, "the view of both constraints", 20)
        self.wait_grid_settled()
        both = self.view_len()
        self.set_field('.constraints > select', "any")
        self.app.wait_for(lambda: self.view_len() > both, "the view of either constraint", 20)
        either = self.view_len()
        self.assertLess(either, ROWS + 1)
        self.wait_text("Recherche en cours")
        self.wait_grid_settled()

        # Highlight the first rows found, then the screenshot with the search pane open.
        self.mouse('.grid-row[data-index="0"]')
        self.mouse('.grid-row[data-index="3"]', shiftKey=True)
        self.wait_text("4 sélectionnés")
        self.click("Surligner", ".tb-btn")
        self.click("Jaune", ".pm-item")
        self.app.wait_for(lambda: self.row(0).get("highlight") == 2, "the highlight")
        self.mouse('.grid-row[data-index="6"]')
        self.wait_grid_settled()
        self.screenshot("recipients-fr")

        # The test addresses, once the sending state answers; until then the item is disabled.
        self.mouse('.grid-row[data-index="0"]')
        self.js("const r = document.querySelector('.grid-row[data-index=\"0\"]').getBoundingClientRect();"
                "document.querySelector('.grid-row[data-index=\"0\"]').dispatchEvent(new MouseEvent('contextmenu',"
                " {bubbles: true, cancelable: true, clientX: r.left + 300, clientY: r.top + 10})); return null")
        self.click("Marquer…", ".pm-item")
        self.screenshot("recipients-menu-fr")
        item = "[...document.querySelectorAll('.pm-item')].find(b => b.textContent === 'Comme destinataire de test')"
        if self.sending_state_known():
            self.js(item + ".click(); return null")
            self.wait_text("1 adresse ajoutée aux adresses de test (page Filtres & envoi).")
        else:
            self.assertTrue(self.js("return %s.disabled" % item))
            self.key_escape()

        # Clean list: the duplicates go in one step, the first occurrence of each address stays.
        self.click("Effacer la recherche")
        self.app.wait_for(lambda: self.view_len() == ROWS + 1, "the whole list again")
        duplicates = self.doc_call("doc_info")["counts"]["duplicate"]
        self.assertGreater(duplicates, 0)
        self.click("Vérifier / nettoyer", ".tb-btn")
        self.click("Dédoublonner (%s)" % format(duplicates, ",").replace(",", "\u202f"), ".pm-item")
        self.wait_text("Supprimer les %s doublons" % format(duplicates, ",").replace(",", "\u202f"))
        self.click("Supprimer", ".dialog button")
        self.wait_text("%s lignes supprimées." % format(duplicates, ",").replace(",", "\u202f"))
        counts = self.doc_call("doc_info")["counts"]
        self.assertEqual((counts["duplicate"], counts["total"]), (0, ROWS + 1 - duplicates))

        # The same page in English, the campaign saved first.
        self.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: 's', ctrlKey: true, bubbles: true})); return null")
        self.wait_text("« Cent mille.ruvarivedo » enregistré.", 60)
        self.reopen_in_english(path)
        self.app.wait_for(lambda: self.grid("aria-rowcount") is not None, "the grid in English", 60)
        if not self.js("return !!document.querySelector('.search-pane')"):
            self.click("Search", ".tb-btn")
        if "Search active" not in self.text():
            self.click("Add a constraint")
            self.set_field(".constraint-value", "martin", 0)
        self.wait_text("Search active")
        self.wait_grid_settled()
        self.mouse('.grid-row[data-index="1"]')
        self.screenshot("recipients-en")

    def test_text_typed_quickly_in_the_search_pane_shows_the_answer_to_its_last_text(self):
        rows = 20_000
        path = self.generated_campaign(rows, "Vingt mille")
        self.wait_text(campaign_e2e.SIGN_IN)
        self.sign_in()
        self.open_campaign(path, rows)
        first = self.doc_call("doc_info")["columns"][0]
        self.click("Rechercher", ".tb-btn")
        self.wait_js("return !!document.querySelector('.search-pane input')", "the search pane")

        # Keystrokes at a typist's pace, in the page's own time, "m" ... "martin", with a pause after
        # "mar" long enough for the pane to send it; the sort by the first column clicked in the same
        # turn as the pane sends "martin", its search then running.
        self.js("""
            const input = document.querySelector('.search-pane input');
            const type = (text) => {
              Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
              input.dispatchEvent(new Event('input', {bubbles: true}));
            };
            const header = document.querySelector('.grid-scroll [data-sort="c%d"]');
            const steps = [['m', 0], ['ma', 90], ['mar', 180], ['mart', 450], ['marti', 540], ['martin', 630]];
            for (const [text, at] of steps) setTimeout(() => {
              type(text);
              if (text === 'martin') setTimeout(() => header.click(), 250);
            }, at);
            return null""" % first["id"])

        # Settled: the core holds the last text and the sort, the grid and both counts say its length.
        def settled():
            info = self.doc_call("doc_info")
            view = info["view"]
            f = view.get("finder") or {}
            shown = self.js("return [document.querySelector('.search-pane input').value,"
                            " document.querySelector('.sp-foot').textContent, document.querySelector('.rp-filters').textContent]")
            count = "%s lignes sur %s" % (format(info["viewLen"], ",").replace(",", "\u202f"),
                                          format(rows, ",").replace(",", "\u202f"))
            return (f.get("text") == "martin" and view.get("sortBy") == "c%d" % first["id"] and shown[0] == "martin"
                    and self.grid("aria-rowcount") == str(info["viewLen"]) and count in shown[1] and count in shown[2])
        self.app.wait_for(settled, "the answer to 'martin', sorted", 30)
        found = self.view_len()
        self.assertGreater(found, 0)
        self.assertLess(found, rows)

        # Every row drawn holds the text, at the top and far down the results.
        for top in (0, found * ROW_HEIGHT):
            self.scroll_to(top)
            self.wait_grid_settled()
            drawn = self.drawn_rows()
            self.assertTrue(drawn)
            for index, text in drawn:
                self.assertIn("martin", text.lower(), (index, text))
            values = [self.row(i)["values"][0].lower() for i in (0, found - 1)]
            self.assertLessEqual(values[0], values[1])

        # Cleared from the pane: the whole list, still sorted.
        self.click("Effacer", ".sp-foot button")
        self.app.wait_for(lambda: self.view_len() == rows and not (self.doc_call("doc_info")["view"].get("finder")),
                          "the whole list again", 30)
        self.assertEqual(self.doc_call("doc_info")["view"].get("sortBy"), "c%d" % first["id"])

    def test_a_search_typed_says_it_runs_and_never_shows_the_count_of_the_rows_before_it(self):
        rows = 200_000
        path = self.generated_campaign(rows, "Deux cent mille")
        self.wait_text(campaign_e2e.SIGN_IN)
        self.sign_in()
        self.open_campaign(path, rows)

        def typed(text, searching, whole, shot):
            """The text typed into the pane; every state the page rendered until the answer's rows
            are drawn, as [text in the input, the pane's count, the filter bar's count]."""
            before = self.js("const e = document.querySelector('.sp-count'); return e && e.textContent")
            self.js("""
                window.__counts = [];
                const note = () => {
                  const input = document.querySelector('.search-pane input');
                  const q = (s) => { const e = document.querySelector(s); return e ? e.textContent : null; };
                  window.__counts.push([input ? input.value : null, q('.sp-count'), q('.rp-count')]);
                };
                window.__countWatch = new MutationObserver(note);
                window.__countWatch.observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
                note();
                return null""")
            self.set_field(".search-pane input", text)
            self.screenshot(shot)
            self.app.wait_for(lambda: (self.doc_call("doc_info")["view"].get("finder") or {}).get("text") == text
                              and self.view_len() == self.doc_call("doc_info")["viewLen"], "the answer to %r" % text, 60)
            self.wait_grid_settled()
            # The first page drawn is the answer's: every row holds the text.
            drawn = self.drawn_rows()
            self.assertTrue(drawn)
            for index, row_text in drawn:
                self.assertIn(text, row_text.lower(), (index, row_text))
            self.app.wait_for(lambda: self.js("const e = document.querySelector('.sp-count');"
                                              " return !!e && e.getAttribute('aria-busy') !== 'true'"), "the count of the answer")
            seen = self.js("window.__countWatch.disconnect(); return window.__counts")
            after = self.js("return document.querySelector('.sp-count').textContent")
            self.assertNotEqual(after, before)
            under_new = [s for s in seen if s[0] == text]
            self.assertTrue(under_new)
            for state in under_new:
                self.assertNotIn(before, state[1:], state)
                self.assertNotIn(whole, state[1:], state)
                self.assertIn(state[1], (searching, after), state)
            self.assertIn(searching, [s[1] for s in under_new])
            self.assertEqual(under_new[-1][1], after)
            return after

        whole_fr = "200\u202f000 lignes sur 200\u202f000"
        self.click("Rechercher", ".tb-btn")
        self.wait_js("return !!document.querySelector('.search-pane input')", "the search pane")
        found = typed("martin", "Recherche…", whole_fr, "search-running-fr")
        self.assertRegex(found, r"lignes sur 200\u202f000$")
        self.assertIn("lignes sur", typed("dupont", "Recherche…", whole_fr, "search-running-again-fr"))
        self.screenshot("search-answered-fr")

        # The same in English.
        self.reopen_in_english(path)
        self.app.wait_for(lambda: self.grid("aria-rowcount") is not None, "the grid in English", 60)
        self.wait_grid_settled()
        if not self.js("return !!document.querySelector('.search-pane input')"):
            self.click("Search", ".tb-btn")
        self.wait_js("return !!document.querySelector('.search-pane input')", "the search pane in English")
        self.assertIn("rows of 200,000", typed("martin", "Searching…", "200,000 rows of 200,000", "search-running-en"))
        self.screenshot("search-answered-en")

    def test_a_whole_view_action_under_a_search_acts_on_the_rows_found_and_the_counts_follow(self):
        rows = 20_000
        path = self.generated_campaign(rows, "Vingt mille entiers")
        self.wait_text(campaign_e2e.SIGN_IN)
        self.sign_in()
        self.open_campaign(path, rows)
        number = lambda n: format(n, ",").replace(",", "\u202f")

        def only_orange(then_length):
            """The rows highlighted orange among those shown, counted; the filter then removed."""
            self.click("Vérifier / nettoyer", ".tb-btn")
            self.click("Afficher uniquement…", ".pm-item")
            self.click("Surlignées : Orange", ".pm-item")
            self.app.wait_for(lambda: self.doc_call("doc_info")["view"].get("highlight") == 3
                              and self.view_len() == self.doc_call("doc_info")["viewLen"], "the orange rows", 30)
            self.wait_grid_settled()
            n = self.view_len()
            self.wait_text("%s lignes sur %s" % (number(n), number(rows)))
            self.click("Retirer le filtre", ".chip-x")
            self.app.wait_for(lambda: self.doc_call("doc_info")["view"].get("highlight") is None
                              and self.view_len() == then_length, "the filter removed", 30)
            return n

        orange_before = only_orange(rows)

        # Deep in the list, then a search typed: the grid shows the answer's rows only, never rows
        # of the whole list at the places it scrolled to.
        self.scroll_to(15_000 * ROW_HEIGHT)
        self.wait_grid_settled()
        self.click("Rechercher", ".tb-btn")
        self.wait_js("return !!document.querySelector('.search-pane input')", "the search pane")
        self.set_field(".search-pane input", "martin")
        self.app.wait_for(lambda: (self.doc_call("doc_info")["view"].get("finder") or {}).get("text") == "martin"
                          and self.view_len() == self.doc_call("doc_info")["viewLen"], "the answer to 'martin'", 30)
        self.wait_grid_settled()
        found = self.view_len()
        self.assertGreater(found, PAGE)
        self.assertLess(found, rows)
        self.wait_text("%s lignes sur %s" % (number(found), number(rows)))
        for top in (0, found * ROW_HEIGHT):
            self.scroll_to(top)
            self.wait_grid_settled()
            for index, text in self.drawn_rows():
                self.assertIn("martin", text.lower(), (index, text))

        orange_found_before = only_orange(found)

        # Everything found selected and highlighted: the count selected is the count found, and
        # the colour goes to exactly those rows.
        self.js("document.querySelector('.grid-scroll').focus(); return null")
        self.js("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'a', ctrlKey: true, bubbles: true,"
                " cancelable: true})); return null")
        self.wait_text("%s sélectionnés" % number(found))
        self.click("Surligner", ".tb-btn")
        self.click("Orange", ".pm-item")
        self.app.wait_for(lambda: self.row(found - 1).get("highlight") == 3 and self.row(0).get("highlight") == 3,
                          "the rows found highlighted")
        self.wait_text("%s sélectionnés" % number(found))
        self.wait_grid_settled()
        self.screenshot("search-all-highlighted-fr")

        # Only that colour, the search still on: the rows found, all of them.
        self.assertEqual(only_orange(found), found)

        # Undone under the search: the selection goes, the drawn rows show the colours the core holds.
        self.js("document.body.focus(); return null")
        self.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'z', ctrlKey: true, bubbles: true})); return null")
        self.wait_text("Annulé :")
        self.app.wait_for(lambda: self.row(found - 1).get("highlight") != 3 or self.row(0).get("highlight") != 3,
                          "the colour undone")
        self.assertNotIn("sélectionnés", self.text())

        def drawn_as_stored():
            self.wait_grid_settled()
            drawn = self.js("return [...document.querySelectorAll('.grid-row[data-id]')].map(r => [Number(r.dataset.index),"
                            " Number(r.dataset.id), (r.querySelector('.swatch:not(.empty)') || {style: {}}).style.background || null])")
            first = min(i for i, _, _ in drawn)
            stored = {r["id"]: r.get("highlight") for r in
                      self.doc_call("view_rows", {"offset": first, "limit": len(drawn)})}
            return bool(drawn) and all(stored.get(rid, "gone") == (int(bg[len("var(--hl-"):-1]) if bg else None)
                                       for _, rid, bg in drawn)
        self.app.wait_for(drawn_as_stored, "the grid drawing the colours as stored", 30)
        self.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'y', ctrlKey: true, bubbles: true})); return null")
        self.wait_text("Rétabli :")
        self.app.wait_for(lambda: self.row(0).get("highlight") == 3, "the colour back")
        self.app.wait_for(drawn_as_stored, "the grid drawing the colours back", 30)

        # The search cleared: the colour went to the rows found and to no other row of the list.
        self.click("Effacer la recherche")
        self.app.wait_for(lambda: self.view_len() == rows, "the whole list again", 30)
        self.assertEqual(only_orange(rows), orange_before - orange_found_before + found)

    def sending_state_known(self):
        r = self.app.invoke("main", "doc_call", {"cmd": "send_state", "args": {},
                                                 "apiUrl": "http://127.0.0.1:%d/api" % campaign_e2e.SANDBOX_PORT})
        return "ok" in r

    def key_escape(self):
        self.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return null")

    def test_the_columns_out_of_sight_come_under_their_headers_as_the_grid_scrolls_to_them(self):
        path = self.generated_campaign(1000, "Vingt colonnes", 20)
        self.wait_text(campaign_e2e.SIGN_IN)
        self.sign_in()
        self.open_campaign(path, 1000)
        last = self.js("const h = [...document.querySelectorAll('.grid-head .gh-cell[data-sort^=\"c\"]')]"
                       ".filter((e) => /^c\\d+$/.test(e.dataset.sort)); return h[h.length - 1].dataset.sort")
        cell = '.grid-row[data-index="0"] [data-key="%s"]' % last
        self.assertFalse(self.js("return !!document.querySelector(%s)" % json.dumps(cell)), "the last column drawn out of sight")
        self.js("const g = document.querySelector('.grid-scroll'); g.scrollLeft = g.scrollWidth; return null")
        self.app.wait_for(lambda: self.js("return !!document.querySelector(%s)" % json.dumps(cell)), "the last column's cells")
        edges = self.js("return [document.querySelector(%s), document.querySelector('.gh-cell[data-sort=\"%s\"]')]"
                        ".map((e) => Math.round(e.getBoundingClientRect().left))" % (json.dumps(cell), last))
        self.assertEqual(edges[0], edges[1], "the cell is not under its header")
        self.assertEqual(self.js("return document.querySelector(%s).textContent" % json.dumps(cell)),
                         self.row(0)["values"][-1])

    def test_rows_the_window_sends_are_inserted_as_written(self):
        self.doc_call("doc_new")
        columns = [c["id"] for c in self.doc_call("doc_info")["columns"]][:2]
        # Escapes, characters outside the basic plane, consent given, refused and unknown, a cell
        # named twice (the last counts), an empty one and none.
        sent = [
            {"email": "\u00e9lodie@exemple.fr", "values": [[columns[0], "a \"b\" \\ c\n\U0001F600"],
                                                         [columns[1], "x"], [columns[1], "y"]], "consent": True},
            {"email": "paul@exemple.fr", "values": [[columns[0], ""]], "consent": False},
            {"email": "zoe@exemple.fr"},
        ]
        self.doc_call("rows_insert", {"rows": sent, "source": None})
        got = [(r["email"], r["consent"], r["values"][:2])
               for r in self.doc_call("view_rows", {"offset": 0, "limit": 10})]
        self.assertEqual(got, [("\u00e9lodie@exemple.fr", True, ["a \"b\" \\ c\n\U0001F600", "y"]),
                               ("paul@exemple.fr", False, ["", ""]), ("zoe@exemple.fr", None, ["", ""])])
        # What the packing leaves to the ordinary reading is still refused as it refuses it.
        r = self.app.invoke("main", "doc_call", {"cmd": "rows_insert", "args": {"rows": [{"email": 7}]}})
        self.assertEqual(r.get("rejected"), "Paramètres invalides : invalid type: integer `7`, expected a string", r)
        self.assertEqual(self.doc_call("doc_info")["counts"]["total"], 3)


if __name__ == "__main__":
    unittest.main()
