/*
 * Turns an errno value into a short reason in the interface's language. Known codes map to fixed
 * French sentences passed through the translation table, with codes that mean the same to a user
 * sharing one sentence; the rest go through a template that shows the number.
 */
#include "i18n/system_error.hpp"

#include <cerrno>

#include "i18n/text.hpp"

namespace ruvarivedo::i18n {

std::string system_error_text(int err) {
  switch (err) {
    case ENOENT: return translate_owned("fichier ou dossier introuvable");
    case EACCES:
    case EPERM: return translate_owned("accès refusé");
    case ENOSPC:
    case EDQUOT: return translate_owned("plus de place sur le disque");
    case EROFS: return translate_owned("le disque n'accepte que la lecture");
    case EISDIR: return translate_owned("c'est un dossier");
    case ENOTDIR: return translate_owned("un élément du chemin n'est pas un dossier");
    case EEXIST: return translate_owned("un fichier de ce nom existe déjà");
    case EMFILE:
    case ENFILE: return translate_owned("trop de fichiers ouverts");
    case ENAMETOOLONG: return translate_owned("nom de fichier trop long");
    case ELOOP: return translate_owned("trop de liens symboliques dans le chemin");
    case EFBIG: return translate_owned("fichier trop volumineux pour ce disque");
    case ENOMEM: return translate_owned("mémoire insuffisante");
    case EBUSY:
    case ETXTBSY: return translate_owned("fichier en cours d'utilisation");
    case EIO: return translate_owned("erreur de lecture ou d'écriture du disque");
    // The number keeps an unlisted error identifiable: EPIPE, 32 on Linux, ends the message with
    // 32.
    default: return user_message("erreur du système n° {n}", {{"n", std::to_string(err)}});
  }
}

}  // namespace ruvarivedo::i18n
