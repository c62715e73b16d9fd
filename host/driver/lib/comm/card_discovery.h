#pragma once
// Card discovery of the transports that reach cards by path, HTTP and DDS
// (ClientManager::discoverCardsFrom). For every host in order: the cards its
// listing names, or, with a slot list, the card of every slot, read in turn
// until one fails; then every card's own directory in one batch. A card
// whose directory names one of the driver's module ids becomes a node, one
// that the slot list named and that holds another module fails the
// discovery ("not a model supported by this driver"), a listed one of
// another module is skipped. A host that cannot be read goes back, with its
// slot list, for TRP.
//
// The transport supplies the reads, and what its protocol decides its own
// way: how paths fold "//", what a listing looks like, what a slot piece
// names, how a directory names a module.
#include <deque>
#include <string>
#include <vector>

#include "zelm/zelm_object.h"

class CardSource {
 public:
  using Values = std::deque<zelm::Object>;

  // A card that a listing names: the path its directory is read at, its key
  // in ClientManager::cardNames, and its name.
  struct ListedCard {
    std::string path;
    std::string key;
    std::string name;
  };

  virtual ~CardSource() = default;

  // The path with its "//" folded. A slot's card is read at the folded
  // host + "/card/", the slot's card name and "/"; a card's node is its
  // path and "/", folded.
  virtual std::string folded(const std::string& path) const = 0;
  // The path that lists a host's cards.
  virtual std::string listingPath(const std::string& host) const = 0;

  // Read a host's listing, and a slot's card, into an empty list; false on
  // any failure (the host goes to TRP).
  virtual bool readListing(const std::string& path, Values& values) = 0;
  virtual bool readCard(const std::string& path, Values& values) = 0;
  // Reads every card's directory in one batch, one value per path in order.
  virtual void readDirectories(const std::deque<std::string>& paths, Values& values) = 0;

  // The cards a listing names, in the order discovery keeps them. A listing
  // that is not arrays of strings raises zelm::BadAccess or
  // zelm::BadConversion.
  virtual std::vector<ListedCard> listedCards(const std::string& listing, const Values& values) const = 0;
  // A host whose listing names no card: true to hand it back for TRP, false
  // to go on with the next host; it may raise instead. `cardsBefore` tells
  // whether earlier hosts gave cards.
  virtual bool handBackEmptyListing(bool cardsBefore) const = 0;
  // The card name a piece of a slot list stands for; it may raise.
  virtual std::string slotCardName(const std::string& piece) const = 0;
  // The entry by which a card's directory names a module id.
  virtual std::string moduleEntry(const std::string& id) const = 0;
  // Whether a card name or module already mapped keeps its first value;
  // otherwise a later one replaces it.
  virtual bool keepsFirstMapping() const = 0;
};
