#!/usr/bin/env python3
"""End-to-end imports from outside services, against their stand-ins in the sandbox: an E-deal
population chosen in its form, imported linked, then refreshed from the banner with the saved
connection; a WooCommerce shop's, a PrestaShop shop's and an Axonaut account's contacts imported
from their forms; a HelloAsso form imported linked and refreshed from the banner; a Weezevent
account's events; a MySQL query's rows from a private MariaDB server, imported linked and refreshed
from the banner; a Brevo list; screenshots of the forms, the pick lists and the refreshes, in French
and English."""
import json
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
import shell_e2e  # noqa: E402
from session_lib import PrivateMariadb, stand_in_control  # noqa: E402

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "i18n", "en.json"),
          encoding="utf-8") as f:
    ENGLISH = json.load(f)

# Fixed hosts: the application is pointed at the stand-ins at start-up.
os.environ["RUVARIVEDO_CONNECTOR_HOSTS"] = ",".join(
    [f"{name}={shell_e2e.SANDBOX_URL}/{name}" for name in ("axonaut", "helloasso", "weezevent")]
    + [f"brevo={shell_e2e.SANDBOX_URL}/brevo/v3"])

KEY, SECRET, TOKEN = "ck_4b7e0d2a9c", "cs_1f6a3e8b5d", "tok-2c9e7a1f4b"


stand_in, _ = stand_in_control(shell_e2e.SANDBOX_URL)


def member(i, email):
    return {"PpePerID:PerMail": email, "PpePerID:PerToken": "T%d" % i, "PpePerID:PerName": "Nom%d" % i,
            "PpePerID:PerFstName": "Prénom%d" % i, "PpePerID:PerCivID:Val": "Mme", "PpeEntID:EntCorpName": "Société %d" % i}


class ConnectorImports(campaign_e2e.CampaignFlows):
    # Only the flows of this class run here.
    test_new_campaign_saved_closed_and_reopened_in_french_then_english = None
    test_campaign_of_a_killed_process_is_recovered_and_quitting_asks_first = None
    test_a_saved_campaign_of_a_killed_process_offers_its_recovery_copy_before_the_file = None
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None
    test_a_save_over_another_campaign_saved_under_its_name_asks_before_replacing_it = None

    def tr(self, text):
        return ENGLISH.get(text, text) if self.lang == "en" else text

    def type_into(self, selector, value):
        """Types into an input or a text area as the keyboard would, so that the page's state follows."""
        self.app.wait_for(lambda: self.app.eval("main", "return !!document.querySelector(%s)" % json.dumps(selector)),
                          "the field " + selector)
        self.app.eval("main", """
            const el = document.querySelector(%s);
            Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, %s);
            el.dispatchEvent(new Event('input', {bubbles: true}));
            return null;""" % (json.dumps(selector), json.dumps(value)))

    def tick(self, label):
        ok = self.app.eval("main", """
            const l = [...document.querySelectorAll('.conn-form label')].find(e => e.textContent.trim() === %s);
            const box = l && l.querySelector('input[type=checkbox]');
            if (!box) return false;
            box.click();
            return true;""" % json.dumps(label))
        self.assertTrue(ok, "no check box %r in:\n%s" % (label, self.text()))

    def pick(self, name, event="click"):
        script = """
            const row = [...document.querySelectorAll('.conn-pick tbody tr')].find(r => r.textContent === %s);
            if (!row) return false;
            row.dispatchEvent(new MouseEvent(%s, {bubbles: true}));
            return true;""" % (json.dumps(name), json.dumps(event))
        self.app.wait_for(lambda: self.app.eval("main", script), "the row " + name)

    def heads(self):
        return self.app.eval("main", "return [...document.querySelectorAll('.wiz-head')].map(e => e.textContent)")

    def emails(self):
        return [r["email"] for r in self.doc_call("view_rows", {"offset": 0, "limit": 100})]

    def imported(self, n):
        self.wait_text(("%d destinataires importés" if self.lang == "fr" else "%d recipients imported") % n)

    def new_campaign(self, lang):
        self.lang = lang
        if lang == "en":
            with sqlite3.connect(self.state) as db:
                db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.wait_text(campaign_e2e.SIGN_IN)
        self.sign_in(self.tr("Bienvenue !"))
        self.click(self.tr("Nouvelle campagne"))
        self.wait_text(self.tr("Destinataires du message"))

    def open_tile(self, name, field):
        self.click(self.tr("Importer…"))
        self.wait_text(self.tr("Choisissez la source"))
        self.click(name, ".wiz-tile")
        self.wait_text(self.tr(field))

    def connect(self):
        self.click(self.tr("bouton::Connexion") if self.lang == "en" else "Connexion")

    def refresh_from_banner(self, new_email, screenshot):
        self.click(self.tr("Mettre à jour"), ".source-banner button")
        self.wait_text(new_email)
        self.screenshot(screenshot)
        self.click(self.tr("Mettre à jour"), ".source-dialog .btn-primary")
        self.app.wait_for(lambda: new_email in self.emails(), "the refreshed list")

    def flow(self, lang):
        self.new_campaign(lang)

        # E-deal: connect, choose the population, import it linked.
        stand_in("edeal", {"token": TOKEN, "populations": [{"PopID": "P1", "PopName": "Abonnés", "PopIsPer": 1},
                                                          {"PopID": "P2", "PopName": "Prospects", "PopIsPer": 1}],
                           "members": {"P1": [member(1, "ana@exemple.fr"), member(2, "ben@exemple.fr"),
                                              member(3, "cleo@exemple.fr")]}})
        self.click(self.tr("Importer…"))
        self.wait_text(self.tr("Choisissez la source"))
        self.click("E-deal", ".wiz-tile")
        self.wait_text(self.tr("Jeton de sécurité :"))
        self.type_into("#edeal-url", shell_e2e.SANDBOX_URL + "/edeal/api")
        self.type_into("#edeal-token", TOKEN)
        self.tick(self.tr("Enregistrer ces informations"))
        self.screenshot("edeal-form-" + lang)
        self.click(self.tr("bouton::Connexion") if lang == "en" else "Connexion")
        self.wait_text(self.tr("Population ({n})").replace("{n}", "2"))
        self.pick("Abonnés")
        self.screenshot("edeal-populations-" + lang)
        self.click(self.tr("Suivant"), ".dialog-foot button")
        self.app.wait_for(lambda: self.heads() == ["e-mail", "Token", "Civilite", "Nom", "Prenom", "Societe"],
                          "the E-deal columns")
        self.click(self.tr("Importer"))
        self.imported(3)
        self.assertEqual(self.emails(), ["ana@exemple.fr", "ben@exemple.fr", "cleo@exemple.fr"])
        self.wait_text("E-deal (Abonnés)")

        # The population grows: the banner's update reads it again with the saved token.
        stand_in("edeal", {"token": TOKEN, "members": {"P1": [member(1, "ana@exemple.fr"), member(2, "ben@exemple.fr"),
                                                             member(3, "cleo@exemple.fr"), member(4, "dan@exemple.fr")]}})
        self.click(self.tr("Mettre à jour"), ".source-banner button")
        self.wait_text("dan@exemple.fr")
        self.screenshot("edeal-refresh-" + lang)
        self.click(self.tr("Mettre à jour"), ".source-dialog .btn-primary")
        self.app.wait_for(lambda: self.emails()[-1:] == ["dan@exemple.fr"], "the refreshed list")

        # WooCommerce: the shop's customers, with their billing addresses.
        stand_in("woocommerce", {"key": KEY, "secret": SECRET, "customers": [
            {"id": 11, "email": "eve@exemple.fr", "first_name": "Eve", "billing": {"email": "EVE@exemple.fr", "city": "Lyon"}},
            {"id": 12, "email": "fab@exemple.fr", "first_name": "Fab", "billing": {"email": "compta@fab.fr", "city": "Nice"}}]})
        self.click(self.tr("Importer…"))
        self.wait_text(self.tr("Choisissez la source"))
        self.click("WooCommerce", ".wiz-tile")
        self.wait_text(self.tr("Clé client (consumer key) :"))
        self.type_into("#woo-site", shell_e2e.SANDBOX_URL + "/boutique/")
        self.type_into("#woo-key", KEY)
        self.type_into("#woo-secret", SECRET)
        self.click(self.tr("Plus d'options…"))
        self.wait_text(self.tr("Importer aussi :"))
        # The metadata filter's placeholder shows whole in its box.
        cut = self.app.eval("main", """const i = document.querySelector('#woo-meta'), s = getComputedStyle(i);
            const c = document.createElement('canvas').getContext('2d'); c.font = s.font;
            return c.measureText(i.placeholder).width > i.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight)""")
        self.assertFalse(cut, "the placeholder of the metadata filter is cut")
        self.screenshot("woocommerce-form-" + lang)
        self.click(self.tr("Suivant"), ".dialog-foot button")
        self.app.wait_for(lambda: self.heads()[:6] == ["e-mail", "ID_Woo", "Prénom", "Nom", "Date_creation", "Role"],
                          "the WooCommerce columns")
        self.click(self.tr("Importer"))
        self.imported(3)
        self.assertEqual(self.emails()[-3:], ["eve@exemple.fr", "fab@exemple.fr", "compta@fab.fr"])

        # PrestaShop: the newsletter subscribers of a shop.
        stand_in("prestashop", {"key": "WSKEYE2E00000001", "customers": [
            {"id": 1, "email": "gil@exemple.fr", "lastname": "Gil", "newsletter": "1"},
            {"id": 2, "email": "hugo@exemple.fr", "lastname": "Hugo", "newsletter": "0"}]})
        self.click(self.tr("Importer…"))
        self.wait_text(self.tr("Choisissez la source"))
        self.click("Prestashop", ".wiz-tile")
        self.wait_text(self.tr("Clé du webservice :"))
        self.type_into("#ps-shop", shell_e2e.SANDBOX_URL + "/magasin")
        self.type_into("#ps-key", "WSKEYE2E00000001")
        self.click(self.tr("Plus d'options…"))
        self.wait_text(self.tr("Filtre avancé :"))
        self.screenshot("prestashop-form-" + lang)
        self.click(self.tr("Suivant"), ".dialog-foot button")
        self.app.wait_for(lambda: self.heads()[:2] == ["e-mail", "ID_Prestashop"], "the PrestaShop columns")
        self.click(self.tr("Importer"))
        self.wait_text("1 destinataire importé" if lang == "fr" else "1 recipient imported")
        self.assertEqual(self.emails()[-1:], ["gil@exemple.fr"])

        # Axonaut: the contacts of the customer companies.
        stand_in("axonaut", {"key": "ax-e2e-7f3c1a", "companies": [
            {"id": 7, "name": "Iris SA", "is_customer": True, "employees": [{"id": 71, "email": "ines@iris.fr", "gender": 2}]}]})
        self.click(self.tr("Importer…"))
        self.wait_text(self.tr("Choisissez la source"))
        self.click("Axonaut", ".wiz-tile")
        self.wait_text(self.tr("Les fournisseurs"))
        self.type_into("#ax-key", "ax-e2e-7f3c1a")
        self.screenshot("axonaut-form-" + lang)
        self.click(self.tr("Suivant"), ".dialog-foot button")
        self.app.wait_for(lambda: self.heads()[:2] == ["e-mail", "ID_Axonaut_Company"], "the Axonaut columns")
        self.click(self.tr("Importer"))
        self.wait_text("1 destinataire importé" if lang == "fr" else "1 recipient imported")
        self.assertEqual(self.emails()[-1:], ["ines@iris.fr"])

        # HelloAsso: one organisation goes straight to its forms; the form is imported linked, then
        # refreshed from the banner with the saved secret.
        def registration(email, first):
            return {"name": "Adhésion", "order": {"date": "2024-03-05T10:00:00"}, "payer": {"email": email},
                    "user": {"firstName": first}, "customFields": [{"name": "Taille", "answer": "M"}]}
        form = "asso-quartier/Membership/adhesion-2024"
        ha = {"clientId": "ha-e2e-client", "secret": "ha-e2e-secret", "organizations": [{"organizationSlug": "asso-quartier", "name": "Asso du quartier"}],
              "forms": {"asso-quartier": [{"formSlug": "adhesion-2024", "formType": "Membership", "title": "Adhésion 2024"},
                                          {"formSlug": "gala", "formType": "Event", "title": "Gala"}]},
              "items": {form: [registration("jade@exemple.fr", "Jade"), registration("kim@exemple.fr", "Kim")]}}
        stand_in("helloasso", ha)
        self.click(self.tr("Importer…"))
        self.wait_text(self.tr("Choisissez la source"))
        self.click("HelloAsso", ".wiz-tile")
        self.wait_text(self.tr("Secret client :"))
        self.type_into("#ha-client", "ha-e2e-client")
        self.type_into("#ha-secret", "ha-e2e-secret")
        self.tick(self.tr("Enregistrer ces informations"))
        self.screenshot("helloasso-form-" + lang)
        self.click(self.tr("bouton::Connexion") if lang == "en" else "Connexion")
        self.pick("Adhésion 2024" + self.tr("Adhésion"))
        self.wait_text(self.tr("Billetterie"))
        self.screenshot("helloasso-forms-" + lang)
        self.click(self.tr("Suivant"), ".dialog-foot button")
        self.app.wait_for(lambda: self.heads() == ["e-mail", "Prénom", "Nom", "Tarif", "Date", "Taille"], "the HelloAsso columns")
        self.app.eval("main", "document.querySelector('.wiz-link input').checked || document.querySelector('.wiz-link input').click(); return null;")
        self.click(self.tr("Importer"))
        self.imported(2)
        self.wait_text("HelloAsso (Adhésion 2024)")
        ha["items"][form].append(registration("lou@exemple.fr", "Lou"))
        stand_in("helloasso", ha)
        self.click(self.tr("Mettre à jour"), ".source-banner button")
        self.wait_text("lou@exemple.fr")
        self.screenshot("helloasso-refresh-" + lang)
        self.click(self.tr("Mettre à jour"), ".source-dialog .btn-primary")
        self.app.wait_for(lambda: "lou@exemple.fr" in self.emails(), "the refreshed HelloAsso list")

        # Weezevent: the events of the account, finished ones on request.
        stand_in("weezevent", {"key": "wz-e2e-key", "user": "billet@exemple.fr", "password": "mot de passe", "events": [
            {"id": 42, "name": "Gala de printemps", "participants": 120, "date": {"start": "2024-05-01 20:00:00"},
             "sales_status": {"libelle_status": "En vente"}}]})
        self.click(self.tr("Importer…"))
        self.wait_text(self.tr("Choisissez la source"))
        self.click("Weezevent", ".wiz-tile")
        self.wait_text(self.tr("Utilisateur :"))
        self.type_into("#wz-key", "wz-e2e-key")
        self.type_into("#wz-user", "billet@exemple.fr")
        self.type_into("#wz-password", "mot de passe")
        self.click(self.tr("bouton::Connexion") if lang == "en" else "Connexion")
        self.wait_text("Gala de printemps")
        self.screenshot("weezevent-form-" + lang)
        self.click(self.tr("Annuler"), ".dialog-foot button")

    def test_imports_from_outside_services_in_french(self):
        self.flow("fr")

    def test_imports_from_outside_services_in_english(self):
        self.flow("en")

    def mysql_flow(self, lang):
        db = PrivateMariadb(self.folder)
        self.addCleanup(db.stop)
        db.sql("CREATE DATABASE crm CHARACTER SET utf8mb4;"
               "CREATE TABLE crm.villes (id INT PRIMARY KEY, nom VARCHAR(40));"
               "CREATE TABLE crm.clients (email VARCHAR(80), prenom VARCHAR(40), ville INT, actif TINYINT);"
               "INSERT INTO crm.villes VALUES (1, 'Lyon'), (2, 'Sète');"
               "INSERT INTO crm.clients VALUES ('mia@exemple.fr', 'Mia', 1, 1), ('noe@exemple.fr', 'Noé', 2, 1),"
               " ('old@exemple.fr', 'Old', 1, 0);"
               "CREATE USER 'lecteur'@'127.0.0.1' IDENTIFIED BY 'Lecture-2024!'; GRANT SELECT ON crm.* TO 'lecteur'@'127.0.0.1';")
        self.new_campaign(lang)

        # A query with a join, imported linked: the list then follows the query.
        self.open_tile("MySQL", "Base de données :")
        self.type_into("#my-host", "127.0.0.1")
        self.type_into("#my-port", str(db.port))
        self.type_into("#my-database", "crm")
        self.type_into("#my-user", "lecteur")
        self.type_into("#my-password", "Lecture-2024!")
        self.tick(self.tr("Enregistrer ces informations"))
        self.screenshot("mysql-form-" + lang)
        self.connect()
        self.wait_text(self.tr("Table ({n})").replace("{n}", "2"))
        self.pick("clients" + self.tr("table"))
        self.screenshot("mysql-tables-" + lang)
        self.tick(self.tr("Utiliser une requête SQL plutôt qu'une table"))
        self.type_into(".conn-query", "SELECT c.email, c.prenom AS Prénom, v.nom AS Ville FROM clients c "
                                      "JOIN villes v ON v.id = c.ville WHERE c.actif = 1 ORDER BY c.email")
        self.screenshot("mysql-query-" + lang)
        self.click(self.tr("Suivant"), ".dialog-foot button")
        self.app.wait_for(lambda: self.heads() == ["email", "Prénom", "Ville"], "the query's columns")
        self.assertTrue(self.app.eval("main", "return document.querySelector('.wiz-link input').checked"))
        self.click(self.tr("Importer"))
        self.imported(2)
        self.assertEqual(self.emails(), ["mia@exemple.fr", "noe@exemple.fr"])
        labels = [c["label"] for c in self.doc_call("doc_info")["columns"]]
        fields = {r["email"]: dict(zip(labels, r["values"])) for r in self.doc_call("view_rows", {"offset": 0, "limit": 10})}
        self.assertEqual((fields["noe@exemple.fr"].get("Prénom"), fields["noe@exemple.fr"].get("Ville")), ("Noé", "Sète"), fields)
        self.wait_text(self.tr("MySQL (requête)"))

        # A customer becomes active: the banner's update runs the query again with the saved password.
        db.sql("UPDATE crm.clients SET actif = 1 WHERE email = 'old@exemple.fr'")
        self.refresh_from_banner("old@exemple.fr", "mysql-refresh-" + lang)
        self.assertEqual(sorted(self.emails()), ["mia@exemple.fr", "noe@exemple.fr", "old@exemple.fr"])

        # The saved connection fills the form again, its password left empty; connecting without
        # saving this time forgets it, and the next opening is empty.
        def value(field):
            return self.app.eval("main", "return document.querySelector(%s).value" % json.dumps(field))
        self.open_tile("MySQL", "Base de données :")
        self.app.wait_for(lambda: value("#my-host") == "127.0.0.1", "the saved server")
        self.assertEqual([value(f) for f in ("#my-port", "#my-database", "#my-user", "#my-password")],
                         [str(db.port), "crm", "lecteur", ""])
        self.tick(self.tr("Enregistrer ces informations"))
        self.connect()
        self.wait_text(self.tr("Table ({n})").replace("{n}", "2"))
        self.click(self.tr("Annuler"), ".dialog-foot button")
        self.open_tile("MySQL", "Base de données :")
        self.assertEqual(self.doc_call("connector_saved", {"connector": "mysql"}), None)
        self.assertEqual([value(f) for f in ("#my-host", "#my-port", "#my-database", "#my-user")], ["", "", "", ""])
        self.click(self.tr("Annuler"), ".dialog-foot button")

        # The e-mailing services' forms, filled in before connecting.
        for tile, service, first, values in (
                ("Brevo", "brevo", "Clé d'API :", {"apiKey": "xkeysib-0123456789"}),
                ("Mailchimp", "mailchimp", "Clé d'API :", {"apiKey": "0123456789abcdef-us21"}),
                ("Mailjet", "mailjet", "Clé secrète :", {"apiKey": "3f2a9c1e7b", "secretKey": "9b8e7d6c5a"}),
                ("Sarbacane", "sarbacane", "Identifiant du compte :", {"accountId": "ACC-4821", "apiKey": "sb-0123456789"})):
            self.open_tile(tile, first)
            for key, value in values.items():
                self.type_into("#%s-%s" % (service, key), value)
            self.screenshot("%s-form-%s" % (service, lang))
            self.click(self.tr("Annuler"), ".dialog-foot button")

    def test_mysql_query_import_and_the_mailing_forms_in_french(self):
        self.mysql_flow("fr")

    def test_mysql_query_import_and_the_mailing_forms_in_english(self):
        self.mysql_flow("en")

    def test_brevo_import_from_its_form(self):
        """A Brevo list chosen in its form, imported linked without its unsubscribed contact, then
        refreshed from the banner with the saved key."""
        key = "xkeysib-e2e-5d1c9a"

        def contact(email, first, blacklisted=False):
            return {"email": email, "emailBlacklisted": blacklisted, "listUnsubscribed": [],
                    "attributes": {"PRENOM": first, "VILLE": "Paris"}}
        brevo = {"key": key, "lists": [{"id": 3, "name": "Newsletter", "uniqueSubscribers": 3},
                                       {"id": 4, "name": "Salon 2024", "uniqueSubscribers": 0}],
                 "contacts": {"3": [contact("pia@exemple.fr", "Pia"), contact("rob@exemple.fr", "Rob"),
                                    contact("stop@exemple.fr", "Stop", blacklisted=True)]}}
        stand_in("brevo", brevo)
        self.new_campaign("fr")
        self.open_tile("Brevo", "Clé d'API :")
        self.type_into("#brevo-apiKey", key)
        self.tick("Enregistrer ces informations")
        self.connect()
        self.wait_text("Liste (2)")
        self.pick("Newsletter3")
        self.screenshot("brevo-lists-fr")
        self.click("Suivant", ".dialog-foot button")
        self.app.wait_for(lambda: self.heads()[:1] == ["e-mail"] and "PRENOM" in self.heads(), "the Brevo columns")
        self.click("Importer")
        self.imported(2)
        self.assertEqual(self.emails(), ["pia@exemple.fr", "rob@exemple.fr"])
        self.wait_text("Brevo (Newsletter)")
        brevo["contacts"]["3"].append(contact("tom@exemple.fr", "Tom"))
        stand_in("brevo", brevo)
        self.refresh_from_banner("tom@exemple.fr", "brevo-refresh-fr")


if __name__ == "__main__":
    unittest.main()
